// KWin's outputs for the tests, through its output management: prints one line per output,
//     NAME X Y PIXEL_WIDTH PIXEL_HEIGHT SCALE
// its place in the layout's logical pixels, its size in its own pixels and its scale. With
// "NAME SCALE" as arguments it first gives that output the scale (1.5 is fine) and prints the
// outputs as they are once KWin has applied it. KWin's virtual outputs all have one size; a scale
// gives one another size in the layout.
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>

namespace {

// Filled in by the device listener's callbacks, event by event, and complete only after main()'s
// round trips.
struct Output
{
    kde_output_device_v2 *device = nullptr;
    std::string name;
    int x = 0;
    int y = 0;
    // Only identifies the mode in use; its size arrives in separate events and is looked up in
    // State::modeSizes.
    kde_output_device_mode_v2 *mode = nullptr;
    double scale = 1;
};

struct State
{
    kde_output_management_v2 *management = nullptr;
    // A list, because each element's address is handed to its listener and must stay valid while
    // further outputs are added. A vector would move its elements as it grows.
    std::list<Output> outputs;
    // Keyed by mode, since size events name the mode and not the output it belongs to.
    std::map<kde_output_device_mode_v2 *, std::pair<int, int>> modeSizes;
    // KWin's answer to the configuration: -1 while there is none, 0 for refused, 1 for applied.
    int applied = -1;
};

State state;

void modeSize(void *, kde_output_device_mode_v2 *mode, int32_t width, int32_t height)
{
    state.modeSizes[mode] = {width, height};
}
void modeRefresh(void *, kde_output_device_mode_v2 *, int32_t) { }
void modePreferred(void *, kde_output_device_mode_v2 *) { }
void modeRemoved(void *, kde_output_device_mode_v2 *) { }
const kde_output_device_mode_v2_listener modeListener {modeSize, modeRefresh, modePreferred,
                                                       modeRemoved};

// The data pointer is the address of the list element that announce() registered with the device.
Output &of(void *data)
{
    return *static_cast<Output *>(data);
}
void geometry(void *data, kde_output_device_v2 *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
              const char *, const char *, int32_t)
{
    of(data).x = x;
    of(data).y = y;
}
void currentMode(void *data, kde_output_device_v2 *, kde_output_device_mode_v2 *mode)
{
    of(data).mode = mode;
}
// Each mode arrives as a new object. The listener has to be added right here, before the mode's
// own events are dispatched, or its size would be lost.
void mode(void *, kde_output_device_v2 *, kde_output_device_mode_v2 *mode)
{
    kde_output_device_mode_v2_add_listener(mode, &modeListener, nullptr);
}
void done(void *, kde_output_device_v2 *) { }
void scale(void *data, kde_output_device_v2 *, wl_fixed_t factor)
{
    of(data).scale = wl_fixed_to_double(factor);
}
// This and the next two ignore their events; each stands in for several that have the same
// parameters.
void text(void *, kde_output_device_v2 *, const char *) { }
void number(void *, kde_output_device_v2 *, int32_t) { }
void flags(void *, kde_output_device_v2 *, uint32_t) { }
void name(void *data, kde_output_device_v2 *, const char *name)
{
    of(data).name = name;
}
// The entries are matched to the protocol's events by position alone, so their order must follow
// the protocol's. Swapping two with equal parameters would still compile.
const kde_output_device_v2_listener deviceListener {geometry, currentMode, mode,  done,  scale,
                                                    text,     number,      text,  text,  text,
                                                    flags,    flags,       flags, flags, name};

void announce(void *, wl_registry *registry, uint32_t id, const char *interface, uint32_t)
{
    if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0) {
        state.management = static_cast<kde_output_management_v2 *>(
                wl_registry_bind(registry, id, &kde_output_management_v2_interface, 2));
    } else if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0) {
        Output &output = state.outputs.emplace_back();
        // Bound at version 2, the device sends no events that later versions added, so the
        // listener needs no entries for those.
        output.device = static_cast<kde_output_device_v2 *>(
                wl_registry_bind(registry, id, &kde_output_device_v2_interface, 2));
        // Added while the first round trip is being handled, in time for the device events that
        // the second one waits for.
        kde_output_device_v2_add_listener(output.device, &deviceListener, &output);
    }
}
// An output that goes away stays in the list, so the pointers to it remain valid for the rest of
// the short run.
void withdraw(void *, wl_registry *, uint32_t) { }
const wl_registry_listener registryListener {announce, withdraw};

void applied(void *, kde_output_configuration_v2 *)
{
    state.applied = 1;
}
void failed(void *, kde_output_configuration_v2 *)
{
    state.applied = 0;
}
const kde_output_configuration_v2_listener configurationListener {applied, failed};

} // namespace

int main(int argc, char **argv)
{
    // Either no arguments or both; a name without a scale is refused.
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: velmora_kwin_outputs [OUTPUT SCALE]\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no compositor\n");
        return 1;
    }
    // The registry calls announce() during the first round trip below. Without the management
    // object the program stops there, even when it is only to list the outputs.
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    // The devices, then their events.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0
        || !state.management) {
        std::fprintf(stderr, "no output management\n");
        return 1;
    }
    if (argc == 3) {
        Output *wanted = nullptr;
        for (Output &output : state.outputs) {
            if (output.name == argv[1])
                wanted = &output;
        }
        if (!wanted) {
            std::fprintf(stderr, "no output %s\n", argv[1]);
            return 1;
        }
        kde_output_configuration_v2 *configuration
                = kde_output_management_v2_create_configuration(state.management);
        // In place before any answer can be dispatched, as state.applied is set by this listener
        // alone.
        kde_output_configuration_v2_add_listener(configuration, &configurationListener, nullptr);
        // The protocol carries the scale in steps of 1/256: 1.5 is sent as 384, and scale() turns
        // 384 back into 1.5.
        kde_output_configuration_v2_scale(configuration, wanted->device,
                                          wl_fixed_from_double(std::atof(argv[2])));
        // The scale above is only collected in the configuration; this request asks for it to take
        // effect.
        kde_output_configuration_v2_apply(configuration);
        // Dispatching also sends the requests queued above. A lost connection returns -1 and ends
        // the loop with applied still at -1, which the next check treats like a refusal.
        while (state.applied < 0 && wl_display_dispatch(display) >= 0) { }
        if (state.applied != 1) {
            std::fprintf(stderr, "KWin did not apply the scale\n");
            return 1;
        }
        // The devices' new state follows.
        wl_display_roundtrip(display);
    }
    for (const Output &output : state.outputs) {
        // If the output has no current mode, or its size was not sent, the lookup adds an entry of
        // 0 by 0, and that is printed.
        const auto size = state.modeSizes[output.mode];
        // The size is not divided by the scale: 1200 pixels at scale 1.5 are printed as 1200,
        // though they take up 800 in the layout.
        std::printf("%s %d %d %d %d %g\n", output.name.c_str(), output.x, output.y, size.first,
                    size.second, output.scale);
    }
    return 0;
}
