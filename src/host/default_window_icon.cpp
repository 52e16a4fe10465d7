/*
 * Loads the executable's icon group 32512 at the system's large icon size and turns it into
 * top-down RGBA pixels. Small holders release the icon, its two bitmaps and the screen device
 * context on every return path. read_pixels copies a bitmap as 32-bit BGRA, and the colour image
 * is then reordered to RGBA. Its alpha comes from the image itself or, when every alpha byte is
 * zero, from the mask.
 */
#include "host/default_window_icon.hpp"

#include <windows.h>

namespace kestrin::win32 {
namespace {

struct IconHandle {
    HICON icon = nullptr;
    ~IconHandle() {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
};

struct BitmapHandle {
    HBITMAP bitmap = nullptr;
    ~BitmapHandle() {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
};

struct ScreenDc {
    // Taken on construction; a failed GetDC leaves nullptr, which the caller checks.
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr) {
            ReleaseDC(nullptr, dc);
        }
    }
};

std::string error_text(const char* what, DWORD code) {
    return std::string(what) + " failed (os error " + std::to_string(code) + ")";
}

// The bitmap's pixels as 32-bit BGRA rows, top row first.
bool read_pixels(HDC dc, HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& out) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, so row 0 is the top of the image.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    // GetDIBits reports how many rows it copied; anything short of all rows counts as failure.
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS) ==
           height;
}

} // namespace

std::optional<RgbaImage> load_default_window_icon(std::string& error) {
    int cx = GetSystemMetrics(SM_CXICON);
    int cy = GetSystemMetrics(SM_CYICON);
    // A zero or negative metric falls back to 32 pixels.
    if (cx < 1) {
        cx = 32;
    }
    if (cy < 1) {
        cy = 32;
    }
    IconHandle icon;
    icon.icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                              IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
    if (icon.icon == nullptr) {
        error = error_text("LoadImageW", GetLastError());
        return std::nullopt;
    }
    ICONINFO parts{};
    if (!GetIconInfo(icon.icon, &parts)) {
        error = error_text("GetIconInfo", GetLastError());
        return std::nullopt;
    }
    // GetIconInfo hands over its own copies of both bitmaps, which these holders delete.
    BitmapHandle color{parts.hbmColor};
    BitmapHandle mask{parts.hbmMask};
    if (color.bitmap == nullptr) {
        error = "the icon has no colour image";
        return std::nullopt;
    }
    BITMAP bm{};
    if (GetObjectW(color.bitmap, sizeof bm, &bm) == 0 || bm.bmWidth < 1 || bm.bmHeight < 1) {
        error = "the icon's colour image cannot be read";
        return std::nullopt;
    }
    const int width = bm.bmWidth;
    const int height = bm.bmHeight;
    ScreenDc screen;
    std::vector<std::uint8_t> bgra;
    if (screen.dc == nullptr || !read_pixels(screen.dc, color.bitmap, width, height, bgra)) {
        error = "the icon's pixels cannot be read";
        return std::nullopt;
    }
    bool has_alpha = false;
    // Any non-zero alpha byte counts. An image whose alpha bytes are all zero is treated as having
    // no alpha and takes the mask instead.
    for (std::size_t i = 3; i < bgra.size(); i += 4) {
        has_alpha = has_alpha || bgra[i] != 0;
    }
    // An icon without an alpha channel takes its transparency from the mask.
    std::vector<std::uint8_t> maskbits;
    if (!has_alpha && mask.bitmap != nullptr) {
        read_pixels(screen.dc, mask.bitmap, width, height, maskbits);
    }

    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.resize(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // BGRA to RGBA: blue and red trade places, green stays.
        image.rgba[i] = bgra[i + 2];
        image.rgba[i + 1] = bgra[i + 1];
        image.rgba[i + 2] = bgra[i];
        if (has_alpha) {
            image.rgba[i + 3] = bgra[i + 3];
        } else {
            // A mask pixel with a non-zero first byte is transparent. E.g. mask bytes
            // 255,255,255,0 give alpha 0, while 0,0,0,0 give 255; with no mask of the right size,
            // every pixel is opaque.
            const bool transparent = maskbits.size() == bgra.size() && maskbits[i] != 0;
            image.rgba[i + 3] = transparent ? 0 : 255;
        }
    }
    return image;
}

} // namespace kestrin::win32
