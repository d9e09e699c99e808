// The pixels of a PNG file, read with libpng, and how many there are of each colour.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a pixel

    // "#rrggbb" of the pixel; a transparent pixel is "none".
    std::string Colour(int x, int y) const {
        const std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        if (pixel[3] == 0) return "none";
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel[0], pixel[1], pixel[2]);
        return text;
    }

    // Opaque pixels only: the edges that antialiasing blends into the background are left out.
    std::map<std::string, std::size_t> CountColours() const {
        std::map<std::string, std::size_t> counts;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] == 255)
                    ++counts[Colour(x, y)];
        return counts;
    }
};

// Empty (width 0) when the file is not a readable PNG.
inline PngPixels ReadPng(const std::string& path) {
    PngPixels pixels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return pixels;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.rgba = std::move(buffer);
    return pixels;
}
