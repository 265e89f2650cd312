#pragma once

#include <windows.h>

// The windows of the views that forward a window's events to the core.

// The window procedure of a view's window: each message goes to View::handle of the view that
// the window's user data points to. The view sets it once it is built; until then, and after
// the view has cleared it, messages get the default handling.
template<class View>
LRESULT CALLBACK forwardToView(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *view = reinterpret_cast<View *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcW(window, message, wParam, lParam);
    return view->handle(message, wParam, lParam);
}

// Registers the class of a view's windows, with the program's icon of that resource id.
template<class View> void registerViewClass(const wchar_t *className, int icon, HBRUSH background)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = forwardToView<View>;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(icon));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
}
