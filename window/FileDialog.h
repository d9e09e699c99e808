// Asking the user where to save a file, through the platform's own save dialog. Tests answer it
// through a responder instead of a person.
#pragma once

#include <functional>
#include <optional>
#include <string>

class CWnd;

struct SaveFileRequest {
    std::string title;
    std::string suggestedName;
    std::string filterName;  // e.g. "SVG 图片"
    std::string pattern;     // e.g. "*.svg"
};

// Asks through the platform's own save dialog, modal to owner (the innermost modal dialog when
// owner is null), where to save a file; the path chosen (UTF-8), or nothing when the user
// cancels. Asks before replacing an existing file. A path chosen without the pattern's extension
// gets it.
std::optional<std::string> AskSaveFilePath(CWnd* owner, const SaveFileRequest& request);

// Answers the save dialog in place of the user: gets the request, returns the path chosen or
// nothing for a cancel.
using SaveFileResponder = std::function<std::optional<std::string>(const SaveFileRequest&)>;

// Installs responder for every save dialog from now on (an empty one gives them back to the
// user) and returns the one installed before.
SaveFileResponder SetSaveFileResponder(SaveFileResponder responder);

// The extension every name the pattern matches ends in, without its dot ("svg" for "*.svg");
// empty when the pattern gives none ("*", "*.*").
std::string PatternExtension(const std::string& pattern);
