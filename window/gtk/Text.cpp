// GTK backend: texts of dialog templates as GTK labels show them (access keys, line breaks).
#include "window/gtk/GtkBackend.h"

namespace gtk_backend {

// '&x' becomes GTK's '_x', '&&' a plain '&', and a literal '_' is doubled; a final lone '&' stays
// as it is: "Save && E&xit_now" gives "Save & E_xit__now".
std::string MnemonicText(const std::string& text) {
    std::string mnemonic;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&' && i + 1 < text.size()) {
            ++i;
            mnemonic += text[i] == '&' ? "&" : "_";
            if (text[i] != '&') {
                mnemonic += text[i] == '_' ? "__" : std::string(1, text[i]);
            }
        } else if (c == '_') {
            mnemonic += "__";
        } else {
            mnemonic += c;
        }
    }
    return DisplayText(mnemonic);
}

// Only a CR directly before an LF is dropped, so CRLF becomes LF and a lone CR stays.
std::string DisplayText(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        shown += text[i];
    }
    return shown;
}

}  // namespace gtk_backend
