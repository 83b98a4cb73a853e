// norvaneclient-signin: the sign-in window process, run by norvaneclient in its place when
// that is started with --auth-window.
#include "auth/microsoft_auth_window.h"

int main(int argc, char** argv) {
    return norvane::auth::microsoft_auth_window::main(argc, argv);
}
