// The program's resource tables, for the application to hand to the window layer at start-up
// (SetProgramResources).
#pragma once

#include "window/resources/ResourceTables.h"

const ResourceTables& ProgramResourceTables();
