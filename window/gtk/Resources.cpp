// GTK backend: the program's strings and icons, from the resource tables handed to the window
// layer.
#include <map>

#include "window/gtk/GtkBackend.h"
#include "window/resources/Resources.h"

namespace window_backend {

IconHandle LoadIconResource(unsigned id) {
    // Icons are never released: the registry lives as long as the process.
    static auto& loaded = *new std::map<unsigned, IconHandle>;
    if (const auto found = loaded.find(id); found != loaded.end()) {
        return found->second;
    }
    const auto& icons = ProgramResources().icons;
    const auto file = icons.find(static_cast<int>(id));
    const IconHandle icon = file == icons.end() ? nullptr : gtk_backend::LoadIconFile(file->second);
    loaded.emplace(id, icon);
    return icon;
}

std::string LoadStringResource(unsigned id) {
    const auto& strings = ProgramResources().strings;
    const auto found = strings.find(static_cast<int>(id));
    return found == strings.end() ? std::string() : found->second;
}

}  // namespace window_backend
