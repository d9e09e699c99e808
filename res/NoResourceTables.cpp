// On Windows windres builds the resources into the program and the window layer loads them from
// there: the tables the application hands over stay empty.
#include "res/ProgramResources.h"

const ResourceTables& ProgramResourceTables() {
    static const ResourceTables none;
    return none;
}
