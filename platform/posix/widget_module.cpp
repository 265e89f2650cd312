/*
 * Loads the widget module with dlopen(), looks up its opening function and lets that make the
 * Widgets object. A step that fails skips the rest, leaving m_widgets null and the reason in
 * m_failure.
 */
#include "widget_module.h"

#include "shared_library_file.h"
#include "widgets.h"

#include <dlfcn.h>

WidgetModule::WidgetModule(const std::string &programDirectory, int *argc, char **argv)
{
    if (programDirectory.empty()) {
        m_failure = "the program's folder is unknown, and the module lives there";
        return;
    }
    const std::string path = programDirectory + '/' + VELMORA_WIDGETS_MODULE;
    if (const std::string why = whyNoSharedLibrary(path); !why.empty()) {
        m_failure = path + ": " + why;
        return;
    }
    // Never unloaded: Qt's libraries do not take being unloaded, and the process ends with it.
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto *open = module ? reinterpret_cast<OpenWidgets *>(::dlsym(module, OpenWidgetsSymbol))
                        : nullptr;
    if (!open) {
        m_failure = ::dlerror();
        return;
    }
    m_widgets.reset(open(argc, argv, m_failure));
}

// Defined here, where widgets.h completes Widgets; the header only declares it, and unique_ptr's
// deleter needs the whole type.
WidgetModule::~WidgetModule() = default;
