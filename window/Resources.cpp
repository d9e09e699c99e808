/*
 * Passes resource lookups by number straight to the backend's string and icon loaders.
 */
#include "window/Resources.h"

#include "window/WindowBackend.h"

std::string LoadString(unsigned id) {
    return window_backend::LoadStringResource(id);
}

IconHandle LoadProgramIcon(unsigned id) {
    return window_backend::LoadIconResource(id);
}
