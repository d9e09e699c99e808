/*
 * Passes cursor loading and showing straight to the window backend.
 */
#include "window/Cursor.h"

#include "window/WindowBackend.h"

CursorHandle LoadStandardCursor(StandardCursor which) {
    return window_backend::LoadSystemCursor(which);
}

void SetPointerCursor(CursorHandle cursor) {
    window_backend::ShowCursorForRequest(cursor);
}
