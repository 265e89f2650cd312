#pragma once

#include <windows.h>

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
