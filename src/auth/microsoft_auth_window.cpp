#include "auth/microsoft_auth_window.h"

namespace norvane::auth::microsoft_auth_window {

int main(int&, char**) {
    return 0;
}

}  // namespace norvane::auth::microsoft_auth_window
