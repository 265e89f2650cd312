// Starts a program on the X server named by DISPLAY and watches the screen from outside: when it
// has turned black and when the first drops show on it. The root window is painted white first,
// so black means that the program's window covers the screen, and the server reports every change
// of the screen's pixels (DAMAGE on the root window); the probe reads those pixels back. Once both
// moments are seen it lets go of the server, so that it costs nothing while the program runs on,
// and waits for the program to end.
//
// Prints one line, then the program's exit status is the probe's:
//   pid=P exec_ns=T black_ns=T drops_ns=T drops=N
// Times are CLOCK_MONOTONIC nanoseconds, -1 when the moment did not come within five seconds;
// drops counts the sprites painted in the first frame that shows any.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

extern char **environ;

namespace {

constexpr std::int64_t GiveUpNs = 5'000'000'000;
// Sprites that appear within this time of the first belong to the same frame: the next tick is
// twice as far away.
constexpr std::int64_t FrameNs = 10'000'000;
constexpr int Grid = 7;
// Rectangles larger than this are whole windows being cleared, not sprites.
constexpr int LargestSprite = 128;
constexpr std::uint32_t White = 0xffffff;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeReply>;

std::int64_t now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether every rectangle read back is black, and how many hold some other colour.
struct Scan
{
    bool allBlack = true;
    int withColour = 0;
};

Scan scan(xcb_connection_t *c, xcb_window_t root, const std::vector<xcb_rectangle_t> &rects)
{
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const xcb_rectangle_t &r : rects)
        cookies.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, r.x, r.y, r.width,
                                        r.height, ~0u));
    Scan result;
    for (xcb_get_image_cookie_t cookie : cookies) {
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(c, cookie, nullptr));
        if (!image) {
            result.allBlack = false;
            continue;
        }
        const auto *pixels
                = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(image.get()));
        const int count = xcb_get_image_data_length(image.get()) / 4;
        bool coloured = false;
        for (int i = 0; i < count && !coloured; ++i)
            coloured = (pixels[i] & White) != 0;
        if (coloured) {
            result.allBlack = false;
            ++result.withColour;
        }
    }
    return result;
}

std::vector<xcb_rectangle_t> gridPoints(const xcb_screen_t *screen)
{
    std::vector<xcb_rectangle_t> points;
    for (int i = 0; i < Grid; ++i) {
        for (int j = 0; j < Grid; ++j) {
            points.push_back({std::int16_t(screen->width_in_pixels * (2 * i + 1) / (2 * Grid)),
                              std::int16_t(screen->height_in_pixels * (2 * j + 1) / (2 * Grid)), 1,
                              1});
        }
    }
    return points;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: cannot connect to the X server\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
    if (!version) {
        std::fprintf(stderr, "startup_probe: the X server lacks the DAMAGE extension\n");
        return 2;
    }
    const std::uint8_t damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;

    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &White);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(c))
        std::free(event);

    const std::vector<xcb_rectangle_t> grid = gridPoints(screen);
    const std::int64_t execNs = now();
    pid_t pid;
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::perror("startup_probe: cannot start the program");
        return 2;
    }

    std::int64_t blackNs = -1, dropsNs = -1;
    int drops = 0;
    pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    while ((dropsNs < 0 || now() - dropsNs < FrameNs) && now() - execNs < GiveUpNs
           && !xcb_connection_has_error(c)) {
        poll(&fd, 1, 1);
        const std::int64_t seen = now();
        std::vector<xcb_rectangle_t> small;
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == damageEvent) {
                const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                changed = true;
                if (notify->area.width <= LargestSprite && notify->area.height <= LargestSprite)
                    small.push_back(notify->area);
            }
            std::free(event);
        }
        if (!changed)
            continue;
        if (blackNs < 0 && scan(c, root, grid).allBlack)
            blackNs = seen;
        if (blackNs >= 0 && !small.empty()) {
            const int coloured = scan(c, root, small).withColour;
            if (coloured && dropsNs < 0)
                dropsNs = seen;
            drops += coloured;
        }
    }
    xcb_damage_destroy(c, damage);
    xcb_disconnect(c);
    std::printf("pid=%d exec_ns=%lld black_ns=%lld drops_ns=%lld drops=%d\n", int(pid),
                (long long)execNs, (long long)blackNs, (long long)dropsNs, drops);
    std::fflush(stdout);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 2;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
