// The screen of a test display, read through Xlib (kept apart: Xlib's macros
// clash with Qt's names).
#include "support/program_runner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

QImage XvfbDisplay::grab() const
{
    Display* display = XOpenDisplay(m_display.toLocal8Bit().constData());
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                             ZPixmap);
    QImage image;
    if (shot) {
        image = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                image.setPixel(x, y, QRgb(XGetPixel(shot, x, y) & 0xFFFFFF));
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}
