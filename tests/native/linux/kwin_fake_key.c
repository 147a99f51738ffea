// Keys typed on a headless KWin, for the tests: KWin gives such a session
// no keyboard, but lets a client (when its permission checks are off) type
// through its fake input. Usage: kwin_fake_key KEYCODE (an evdev code): it
// presses and releases that key four times a second until it is stopped.
// The seat gains its keyboard with this client, so a client that looks
// for a keyboard only then may miss the first key, never the later ones.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client.h"

static struct org_kde_kwin_fake_input* fake;

static void Global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  // Keys came with the fourth version.
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}
static void GlobalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}
static const struct wl_registry_listener kRegistry = {Global, GlobalRemove};

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kwin_fake_key KEYCODE\n");
    return 2;
  }
  const unsigned long key = strtoul(argv[1], NULL, 10);
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "kwin_fake_key: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, NULL);
  wl_display_roundtrip(display);
  if (!fake) {
    fprintf(stderr, "kwin_fake_key: the compositor offers no fake input with keys\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "mipo-saver tests", "typing a key");
  const struct timespec quarter = {0, 250 * 1000 * 1000};
  for (;;) {
    org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)key, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)key, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (wl_display_roundtrip(display) < 0) return 1;
    nanosleep(&quarter, NULL);
  }
}
