#include "engine/BlockClass.h"

std::string_view BlockClassName(BlockClass blockClass) {
    switch (blockClass) {
        case BlockClass::intact:
            return "intact";
        case BlockClass::otherPlace:
            return "otherPlace";
        case BlockClass::otherRun:
            return "otherRun";
        case BlockClass::nearlyIntact:
            return "nearlyIntact";
        case BlockClass::zeros:
            return "zeros";
        case BlockClass::ones:
            return "ones";
        case BlockClass::garbage:
            return "garbage";
        case BlockClass::unreadable:
            return "unreadable";
        case BlockClass::missing:
            return "missing";
    }
    return "garbage";
}
