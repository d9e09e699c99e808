/*
 * Keeps a pointer to the tables handed over, with static empty tables as the fallback, and passes
 * strings and icons by number on to the window backend.
 */
#include "window/resources/Resources.h"

#include "window/WindowBackend.h"

namespace {

const ResourceTables* g_programResources = nullptr;

}  // namespace

void SetProgramResources(const ResourceTables& tables) {
    g_programResources = &tables;
}

const ResourceTables& ProgramResources() {
    static const ResourceTables none;
    return g_programResources ? *g_programResources : none;
}

std::string LoadString(unsigned id) {
    return window_backend::LoadStringResource(id);
}

IconHandle LoadProgramIcon(unsigned id) {
    return window_backend::LoadIconResource(id);
}
