// Drops URIs on a window the way a file manager or a browser does: the XDND
// protocol spoken over the X server (enter, position, drop, the selection
// handed over on request, finished). The window under test cannot tell it from
// a drag the user makes with the mouse. For the desktop end-to-end tests.
//
//   xdnd-drop TITLE URI...   prints {"accepted": bool, "finished": bool, "success": bool}
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList, textPlain, targets;
};

Window findWindow(Display* dpy, Window root, const char* title) {
  Window rootOut, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(dpy, root, &rootOut, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name) {
      XWindowAttributes attributes;
      if (std::strcmp(name, title) == 0 && XGetWindowAttributes(dpy, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
    if (!found) found = findWindow(dpy, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

void sendMessage(Display* dpy, Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = dpy;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(dpy, target, False, NoEventMask, &event);
  XFlush(dpy);
}

// Waits up to `ms` for the next event; false on time-out.
bool nextEvent(Display* dpy, XEvent& event, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!XPending(dpy)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  XNextEvent(dpy, &event);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TITLE URI...\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  Atoms a{XInternAtom(dpy, "XdndAware", False),     XInternAtom(dpy, "XdndEnter", False),
          XInternAtom(dpy, "XdndPosition", False),  XInternAtom(dpy, "XdndStatus", False),
          XInternAtom(dpy, "XdndDrop", False),      XInternAtom(dpy, "XdndFinished", False),
          XInternAtom(dpy, "XdndSelection", False), XInternAtom(dpy, "XdndActionCopy", False),
          XInternAtom(dpy, "text/uri-list", False), XInternAtom(dpy, "text/plain", False),
          XInternAtom(dpy, "TARGETS", False)};

  Window target = 0;
  for (int attempt = 0; attempt < 50 && !target; ++attempt) {
    target = findWindow(dpy, root, argv[1]);
    if (!target) poll(nullptr, 0, 100);
  }
  if (!target) {
    std::fprintf(stderr, "no window titled %s\n", argv[1]);
    return 1;
  }
  std::string uriList;
  for (int i = 2; i < argc; ++i) uriList += std::string(argv[i]) + "\r\n";

  // The drag source: a window of our own that owns the selection and gets the replies.
  Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, a.selection, source, CurrentTime);

  XWindowAttributes attributes;
  XGetWindowAttributes(dpy, target, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  sendMessage(dpy, target, a.enter,
              {static_cast<long>(source), 5L << 24, static_cast<long>(a.uriList), static_cast<long>(a.textPlain), 0});
  sendMessage(
      dpy, target, a.position,
      {static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(a.actionCopy)});

  bool accepted = false, finished = false, success = false, dropped = false;
  XEvent event;
  while (!finished && nextEvent(dpy, event, dropped ? 5000 : 3000)) {
    if (event.type == ClientMessage && event.xclient.message_type == a.status && !dropped) {
      accepted = (event.xclient.data.l[1] & 1) != 0;
      dropped = true;
      sendMessage(dpy, target, a.drop, {static_cast<long>(source), 0, CurrentTime, 0, 0});
    } else if (event.type == ClientMessage && event.xclient.message_type == a.finished) {
      finished = true;
      success = (event.xclient.data.l[1] & 1) != 0;
    } else if (event.type == SelectionRequest) {
      XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = dpy;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = request.property;
      if (request.target == a.targets) {
        Atom offered[] = {a.targets, a.uriList, a.textPlain};
        XChangeProperty(dpy, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 3);
      } else if (request.target == a.uriList || request.target == a.textPlain) {
        XChangeProperty(dpy, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
      } else {
        reply.xselection.property = None;
      }
      XSendEvent(dpy, request.requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    }
  }
  // A window that never answered the position still gets the drop, so a refusal shows as "not accepted".
  if (!dropped) sendMessage(dpy, target, a.drop, {static_cast<long>(source), 0, CurrentTime, 0, 0});
  std::printf("{\"accepted\": %s, \"finished\": %s, \"success\": %s}\n", accepted ? "true" : "false",
              finished ? "true" : "false", success ? "true" : "false");
  XDestroyWindow(dpy, source);
  XCloseDisplay(dpy);
  return 0;
}
