// A loopback fake of the four sign-in services (Microsoft identity platform, Xbox Live user
// authentication, XSTS, Minecraft services) on one HttpServer.
//
// Each service lives under a path prefix of its own ("/ms", "/xbl", "/xsts", "/mc"), so a
// request sent to the wrong service's address misses its route and gets 404. By default
// every step succeeds with the tokens below; answer() replaces a step's answer.
//
// The authorisation page that the sign-in window opens is here too: by default a sign-in form
// that never leaves the page; authorize_redirect() makes it send the browser on to the
// redirect URI, which answers with a short page.
#pragma once

#include <string>
#include <vector>

#include "support/http_server.h"

namespace norvane::test {

class FakeSignInServices {
  public:
    enum class Step { token, xbox, xsts, login, profile, authorize };
    // How the authorisation page sends the browser on: an HTTP 302, or a script in the page.
    enum class Redirect { http, script };

    static constexpr const char* kMsAccessToken = "ms-access-7f3a";
    static constexpr const char* kMsRefreshToken = "ms-refresh-new-91bc";
    static constexpr const char* kXboxToken = "xbl-token-c0de";
    static constexpr const char* kUserHash = "uhs-1234";
    static constexpr const char* kXstsToken = "xsts-token-beef";
    static constexpr const char* kXstsUserHash = "uhs-from-xsts";  // never to be used
    static constexpr const char* kMinecraftToken = "mc-access-5eed";
    static constexpr const char* kProfileName = "Steve_42";
    static constexpr const char* kProfileId = "069a79f444e94726a5befca90e38aaf5";
    static constexpr const char* kClientId = "00000000-1111-2222-3333-444444444444";

    FakeSignInServices();

    HttpServer& server() { return server_; }
    const HttpServer& server() const { return server_; }

    // The path of a step's route, prefix included.
    static std::string path(Step step);
    // The address of the authorisation endpoint and of the redirect URI on this server.
    std::string authorize_url() const;
    std::string redirect_uri() const;

    // The authorisation page sends the browser to redirect_uri() + "?" + query.
    void authorize_redirect(const std::string& query, Redirect how = Redirect::http);
    // As the service does: the authorisation page sends the browser (HTTP 302) to the
    // redirect URI its request names, with query and then the request's state.
    void authorize_to_requested_redirect(const std::string& query);

    // Replaces a step's answer (a handler sees each request).
    void answer(Step step, HttpResponse response);
    void answer(Step step, Handler handler);

    // NORVANE_ENDPOINTS text pointing every sign-in setting at this fake.
    std::string endpoints_json(const std::string& client_id = kClientId) const;

    // The requests a step received, in order.
    std::vector<HttpRequest> requests(Step step) const;

  private:
    HttpServer server_;
};

}  // namespace norvane::test
