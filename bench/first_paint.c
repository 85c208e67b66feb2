// Starts a program and watches the X screen until one of its windows shows more than one
// flat colour: the first frame with content. Prints {"pid":…,"firstPaintMs":…} (ms from the
// spawn), then waits for the program and exits with it. Gives up with firstPaintMs null after
// the timeout (ms, default 30000).
//   first-paint [--timeout MS] PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// True when the window's visible area holds at least two different pixel values.
static int shows_content(Display *display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  if (attributes.map_state != IsViewable || attributes.width < 200 || attributes.height < 200) return 0;
  XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  int varied = 0;
  unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < image->height && !varied; y += 3) {
    for (int x = 0; x < image->width; x += 3) {
      if (XGetPixel(image, x, y) != first) {
        varied = 1;
        break;
      }
    }
  }
  XDestroyImage(image);
  return varied;
}

static int any_window_painted(Display *display) {
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
  int painted = 0;
  for (unsigned int i = 0; i < count && !painted; ++i) painted = shows_content(display, children[i]);
  if (children != NULL) XFree(children);
  return painted;
}

static int ignore_errors(Display *display, XErrorEvent *event) {
  (void)display;
  (void)event;
  return 0;  // a window may go away between the listing and the read
}

int main(int argc, char **argv) {
  int first = 1;
  double timeout_ms = 30000;
  if (argc > 3 && strcmp(argv[1], "--timeout") == 0) {
    timeout_ms = atof(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: first-paint [--timeout MS] PROGRAM [ARGS...]\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "first-paint: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[first], argv + first);
    perror("first-paint: exec");
    _exit(127);
  }
  double painted_ms = -1;
  while (now_ms() - start < timeout_ms) {
    if (any_window_painted(display)) {
      painted_ms = now_ms() - start;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) break;
    usleep(10000);
  }
  if (painted_ms < 0)
    printf("{\"pid\":%d,\"firstPaintMs\":null}\n", (int)child);
  else
    printf("{\"pid\":%d,\"firstPaintMs\":%.1f}\n", (int)child, painted_ms);
  fflush(stdout);
  XCloseDisplay(display);
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}
