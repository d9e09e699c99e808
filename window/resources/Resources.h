// The program's resources: strings and icons by number, and the tables they come from where the
// system does not keep them in the program.
#pragma once

#include <string>

#include "window/WindowTypes.h"
#include "window/resources/ResourceTables.h"

// Hands the program's resource tables to the window layer; call before the first dialog or
// resource is loaded. The tables must outlive every use.
void SetProgramResources(const ResourceTables& tables);

// The tables handed over last; empty ones before any hand-over.
const ResourceTables& ProgramResources();

// The string with that number; empty when there is none.
std::string LoadString(unsigned id);

// The icon with that number, loaded once and kept for the whole run; null when there is none.
IconHandle LoadProgramIcon(unsigned id);
