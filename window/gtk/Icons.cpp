// GTK backend: icons from .ico files (every image of the file, each loaded on its own), a
// dialog's window icons, and the icon size of the system (32 pixels).
#include <algorithm>

#include "window/gtk/GtkBackend.h"

// Reads .ico files into IconTag records. LoadIconFile checks the directory header, rebuilds every
// directory entry as a file holding just that one image, hands each to GdkPixbuf's ico loader and
// keeps the images that load, sorted by width. IconImage picks for a size the narrowest image at
// least that wide, and IconImages gathers the images of a small and a big icon for SetIcons, which
// applies them to dialogs only. Loaded images take a reference of their own and are never
// released.
struct IconTag {
    std::vector<GdkPixbuf*> images;  // smallest first; kept for the whole run
};

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;

// Reads size bytes starting at at, least significant first; for example, the bytes 01 02 with size
// 2 give 0x0201. The caller must keep at + size within bytes.
std::uint32_t ReadLittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

GdkPixbuf* LoadImage(const std::string& singleImageFile) {
    // Only the ico loader is used; null is returned if it cannot be created.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    if (!loader) {
        return nullptr;
    }
    const bool loaded =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(singleImageFile.data()),
                                singleImageFile.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr);
    // The loader owns its pixbuf, so the extra reference keeps the image alive after the loader is
    // released.
    GdkPixbuf* image = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (image) {
        g_object_ref(image);
    } else {
        // A failed load is still closed before the loader is released.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return image;
}

}  // namespace

namespace gtk_backend {

IconHandle LoadIconFile(std::string_view file) {
    // The header needs at least 6 bytes, with 0 in the first field and 1 in the type field.
    if (file.size() < kDirectorySize || ReadLittleEndian(file, 0, 2) != 0 ||
        ReadLittleEndian(file, 2, 2) != 1) {
        return nullptr;
    }
    const std::size_t count = ReadLittleEndian(file, 4, 2);
    auto icon = std::make_unique<IconTag>();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kDirectorySize + i * kEntrySize;
        // An entry that would run past the data ends the loop, even when the header counts more.
        if (entry + kEntrySize > file.size()) {
            break;
        }
        const std::size_t size = ReadLittleEndian(file, entry + 8, 4);
        const std::size_t offset = ReadLittleEndian(file, entry + 12, 4);
        // An image lying outside the file is skipped; comparing size with the room left avoids
        // overflowing offset + size.
        if (offset > file.size() || size > file.size() - offset) {
            continue;
        }
        // A file of this one image: the directory, its entry pointing just behind it, the image.
        std::string single(file.substr(0, 4));
        single += std::string("\x01\x00", 2);
        single += file.substr(entry, 12);
        // The rebuilt image starts right behind the header and one entry; this offset is written
        // as four little-endian bytes in place of the entry's own.
        const std::uint32_t imageOffset = kDirectorySize + kEntrySize;
        for (int shift = 0; shift < 32; shift += 8) {
            single += static_cast<char>((imageOffset >> shift) & 0xFF);
        }
        single += file.substr(offset, size);
        if (GdkPixbuf* image = LoadImage(single)) {
            icon->images.push_back(image);
        }
    }
    // A file with no loadable image gives a null handle.
    if (icon->images.empty()) {
        return nullptr;
    }
    // IconImage relies on this order from narrowest to widest.
    std::sort(icon->images.begin(), icon->images.end(), [](GdkPixbuf* a, GdkPixbuf* b) {
        return gdk_pixbuf_get_width(a) < gdk_pixbuf_get_width(b);
    });
    return icon.release();
}

}  // namespace gtk_backend

namespace window_backend {

int SystemIconSize() {
    return 32;
}

void SetIcons(WindowHandle dialog, IconHandle smallIcon, IconHandle bigIcon) {
    if (dialog->kind != WindowKind::dialog) {
        return;
    }
    GList* images = gtk_backend::IconImages(smallIcon, bigIcon);
    gtk_window_set_icon_list(GTK_WINDOW(dialog->widget), images);
    g_list_free(images);
}

}  // namespace window_backend

namespace gtk_backend {

GdkPixbuf* IconImage(IconHandle icon, int size) {
    if (!icon) {
        return nullptr;
    }
    for (GdkPixbuf* image : icon->images) {
        if (gdk_pixbuf_get_width(image) >= size) {
            return image;
        }
    }
    // When no image is wide enough, the widest one is used.
    return icon->images.back();
}

GList* IconImages(IconHandle smallIcon, IconHandle bigIcon) {
    GList* images = nullptr;
    for (IconHandle icon : {smallIcon, bigIcon}) {
        if (!icon) {
            continue;
        }
        for (GdkPixbuf* image : icon->images) {
            // An image shared by both handles is listed once; the list only borrows the images, so
            // SetIcons frees just the list.
            if (!g_list_find(images, image)) {
                images = g_list_append(images, image);
            }
        }
    }
    return images;
}

}  // namespace gtk_backend
