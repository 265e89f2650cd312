// The floor program's work on Qt's event loop: the same black full-screen window, the same fifteen
// server-side sprites and the same motion, but moved by a 20 ms precise QTimer whose slot ends by
// processing pending events, as the saver's tick does. What this costs above the floor is what Qt's
// event loop costs, and no saver built on it can cost less.

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>

namespace {

constexpr int Sprites = 15;

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    auto *x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 1;
    xcb_connection_t *c = x11->connection();
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = s->width_in_pixels, h = s->height_in_pixels;

    QWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(0, 0, w, h);
    window.create();
    // A black child that selects no events, so that moving sprites sends Qt no expose events.
    const xcb_window_t canvas = xcb_generate_id(c);
    const std::uint32_t black = s->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, canvas, xcb_window_t(window.winId()), 0, 0, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(c, canvas);

    const xcb_pixmap_t picture = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, picture, canvas, 17, 14);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t grey = 0x8c8c8c;
    xcb_create_gc(c, gc, picture, XCB_GC_FOREGROUND, &grey);
    const xcb_rectangle_t all = {0, 0, 17, 14};
    xcb_poly_fill_rectangle(c, picture, gc, 1, &all);

    std::array<xcb_window_t, Sprites> sprite;
    std::array<int, Sprites> x, y;
    for (int i = 0; i < Sprites; ++i) {
        sprite[i] = xcb_generate_id(c);
        x[i] = 100 + 97 * i;
        y[i] = 50 + 61 * i;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, sprite[i], canvas, x[i], y[i], 17, 14, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXMAP,
                          &picture);
        xcb_map_window(c, sprite[i]);
    }
    window.show();

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < Sprites; ++i) {
            x[i] -= 17;
            y[i] += 34;
            if (x[i] < 0)
                x[i] = w;
            if (y[i] > h)
                y[i] = 0;
            const std::uint32_t position[] = {std::uint32_t(x[i]), std::uint32_t(y[i])};
            xcb_configure_window(c, sprite[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        }
        xcb_flush(c);
        QCoreApplication::processEvents();
    });
    timer.start();
    return application.exec();
}
