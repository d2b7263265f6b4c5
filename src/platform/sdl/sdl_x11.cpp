// Full screen on an X server with no window manager: SDL asks the window manager to make the
// window cover the screen, and with none there nobody does, so the window is moved and sized
// over the display here. Xlib is the one SDL has loaded already, reached at run time, so the
// game links nothing more.
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

#include "platform/sdl/sdl_internal.h"

namespace {

using XDisplay = void;
using XWindow = unsigned long;
using XAtom = unsigned long;

struct Xlib {
    XAtom (*internAtom)(XDisplay*, const char*, int);
    int (*getWindowProperty)(XDisplay*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*,
                             unsigned long*, unsigned long*, unsigned char**);
    int (*free)(void*);
    XWindow (*defaultRootWindow)(XDisplay*);
    int (*moveResizeWindow)(XDisplay*, XWindow, int, int, unsigned int, unsigned int);
    int (*raiseWindow)(XDisplay*, XWindow);
    int (*flush)(XDisplay*);
};

bool LoadXlib(Xlib* x) {
    // Only the library SDL opened: a program on another video driver does not load Xlib.
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (lib == nullptr) return false;
    x->internAtom = reinterpret_cast<decltype(x->internAtom)>(dlsym(lib, "XInternAtom"));
    x->getWindowProperty =
        reinterpret_cast<decltype(x->getWindowProperty)>(dlsym(lib, "XGetWindowProperty"));
    x->free = reinterpret_cast<decltype(x->free)>(dlsym(lib, "XFree"));
    x->defaultRootWindow =
        reinterpret_cast<decltype(x->defaultRootWindow)>(dlsym(lib, "XDefaultRootWindow"));
    x->moveResizeWindow =
        reinterpret_cast<decltype(x->moveResizeWindow)>(dlsym(lib, "XMoveResizeWindow"));
    x->raiseWindow = reinterpret_cast<decltype(x->raiseWindow)>(dlsym(lib, "XRaiseWindow"));
    x->flush = reinterpret_cast<decltype(x->flush)>(dlsym(lib, "XFlush"));
    dlclose(lib);  // SDL still holds it
    return x->internAtom && x->getWindowProperty && x->free && x->defaultRootWindow &&
           x->moveResizeWindow && x->raiseWindow && x->flush;
}

constexpr XAtom X_ATOM_WINDOW = 33;  // XA_WINDOW
constexpr int X_SUCCESS = 0;

// The window named by `property` on `window`, or 0.
XWindow WindowProperty(const Xlib& x, XDisplay* d, XWindow window, XAtom property) {
    XAtom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XWindow result = 0;
    if (x.getWindowProperty(d, window, property, 0, 1, 0, X_ATOM_WINDOW, &type, &format, &count,
                            &after, &data) == X_SUCCESS &&
        data != nullptr && type == X_ATOM_WINDOW && format == 32 && count == 1) {
        memcpy(&result, data, sizeof(result));  // Xlib hands 32-bit items as longs
    }
    if (data != nullptr) x.free(data);
    return result;
}

// A running window manager names its check window on the root, and the window names itself.
bool HasWindowManager(const Xlib& x, XDisplay* d) {
    const XAtom check = x.internAtom(d, "_NET_SUPPORTING_WM_CHECK", 0);
    const XWindow wm = WindowProperty(x, d, x.defaultRootWindow(d), check);
    return wm != 0 && WindowProperty(x, d, wm, check) == wm;
}

}  // namespace

void SdlCoverDisplayWithoutWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Xlib x;
    if (!LoadXlib(&x)) return;
    XDisplay* d = info.info.x11.display;
    if (HasWindowManager(x, d)) return;
    SDL_Rect bounds;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) return;
    x.moveResizeWindow(d, info.info.x11.window, bounds.x, bounds.y,
                       static_cast<unsigned int>(bounds.w), static_cast<unsigned int>(bounds.h));
    x.raiseWindow(d, info.info.x11.window);
    x.flush(d);
}
