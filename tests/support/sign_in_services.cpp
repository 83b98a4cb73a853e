#include "support/sign_in_services.h"

#include <nlohmann/json.hpp>

#include "net/url.h"

namespace norvane::test {
namespace {

using Step = FakeSignInServices::Step;
using F = FakeSignInServices;

constexpr const char* kSignInForm =
    "<!DOCTYPE html><html><head><title>Sign in</title></head><body><form>"
    "<input name=\"loginfmt\" placeholder=\"Email, phone, or Skype\"><button>Next</button>"
    "</form></body></html>";

// The authorize step returns an HTML form that goes nowhere; every other step returns a JSON body
// built from the class's token constants.
std::string default_body(Step step) {
    using nlohmann::ordered_json;
    ordered_json body;
    switch (step) {
        case Step::authorize:
            return kSignInForm;
        case Step::token:
            body = {{"token_type", "Bearer"},
                    {"scope", "XboxLive.signin offline_access"},
                    {"expires_in", 3600},
                    {"access_token", F::kMsAccessToken},
                    {"refresh_token", F::kMsRefreshToken}};
            break;
        case Step::xbox:
            body = {{"IssueInstant", "2024-01-05T10:00:00.0000000Z"},
                    {"NotAfter", "2024-01-19T10:00:00.0000000Z"},
                    {"Token", F::kXboxToken},
                    {"DisplayClaims", {{"xui", ordered_json::array({{{"uhs", F::kUserHash}}})}}}};
            break;
        case Step::xsts:
            body = {
                {"IssueInstant", "2024-01-05T10:00:01.0000000Z"},
                {"NotAfter", "2024-01-06T02:00:01.0000000Z"},
                {"Token", F::kXstsToken},
                {"DisplayClaims", {{"xui", ordered_json::array({{{"uhs", F::kXstsUserHash}}})}}}};
            break;
        case Step::login:
            body = {{"username", "c4d1e0f2-0000-4000-8000-000000000000"},
                    {"roles", ordered_json::array()},
                    {"access_token", F::kMinecraftToken},
                    {"token_type", "Bearer"},
                    {"expires_in", 86400}};
            break;
        case Step::profile:
            body = {{"id", F::kProfileId},
                    {"name", F::kProfileName},
                    {"skins", ordered_json::array()},
                    {"capes", ordered_json::array()}};
            break;
    }
    return body.dump();
}

// Only profile and authorize are GET routes; every other step is POST.
const char* method_of(Step step) {
    return step == Step::profile || step == Step::authorize ? "GET" : "POST";
}

}  // namespace

FakeSignInServices::FakeSignInServices() {
    for (Step step : {Step::token, Step::xbox, Step::xsts, Step::login, Step::profile})
        answer(step, HttpResponse::json(200, default_body(step)));
    answer(Step::authorize, HttpResponse::text(200, default_body(Step::authorize), "text/html"));
    server_.route("GET", "/common/oauth2/norvaneclient", [](const HttpRequest&) {
        return HttpResponse::text(200, "<!DOCTYPE html><html><body>Signed in.</body></html>",
                                  "text/html");
    });
}

// Each step sits under its service's prefix, so a request sent to the wrong service misses every
// route.
std::string FakeSignInServices::path(Step step) {
    switch (step) {
        case Step::token:
            return "/ms/common/oauth2/v2.0/token";
        case Step::xbox:
            return "/xbl/user/authenticate";
        case Step::xsts:
            return "/xsts/xsts/authorize";
        case Step::login:
            return "/mc/authentication/login_with_xbox";
        case Step::profile:
            return "/mc/minecraft/profile";
        case Step::authorize:
            return "/ms/common/oauth2/v2.0/authorize";
    }
    // Reached only for a value outside the enum.
    return {};
}

std::string FakeSignInServices::authorize_url() const {
    return server_.url(path(Step::authorize));
}

std::string FakeSignInServices::redirect_uri() const {
    return server_.url("/common/oauth2/norvaneclient");
}

// With Redirect::http the page answers 302 with a Location header; with Redirect::script it
// answers 200 with a page whose script navigates to the target.
void FakeSignInServices::authorize_redirect(const std::string& query, Redirect how) {
    std::string target = redirect_uri() + "?" + query;
    if (how == Redirect::http) {
        HttpResponse moved = HttpResponse::text(302, "", "text/html");
        moved.headers.emplace_back("Location", target);
        answer(Step::authorize, moved);
        return;
    }
    // The target is form-encoded text, so it needs no escaping inside the script's string.
    answer(Step::authorize, HttpResponse::text(200,
                                               "<!DOCTYPE html><html><body>Signing in...<script>"
                                               "window.location.replace('" +
                                                   target + "');</script></body></html>",
                                               "text/html"));
}

void FakeSignInServices::authorize_to_requested_redirect(const std::string& query) {
    // Reads redirect_uri and state from each request, so every authorisation attempt is answered
    // with its own values; a repeated name keeps the last value, and a missing one is empty.
    answer(Step::authorize, [query](const HttpRequest& request) {
        std::string redirect_uri;
        std::string state;
        for (const auto& [name, value] : net::parse_query(request.query)) {
            if (name == "redirect_uri")
                redirect_uri = value;
            else if (name == "state")
                state = value;
        }
        HttpResponse moved = HttpResponse::text(302, "", "text/html");
        // For a request with redirect_uri R and state s, and query "code=x", the Location is
        // "R?code=x&state=s".
        moved.headers.emplace_back(
            "Location", redirect_uri + "?" + query + "&" + net::build_query({{"state", state}}));
        return moved;
    });
}

void FakeSignInServices::answer(Step step, HttpResponse response) {
    // The response is captured by value, so every request gets its own copy of the same answer.
    answer(step, Handler([response](const HttpRequest&) { return response; }));
}

void FakeSignInServices::answer(Step step, Handler handler) {
    server_.route(method_of(step), path(step), std::move(handler));
}

// ms_account_login_host is host and port only, with no scheme, unlike the URL entries.
std::string FakeSignInServices::endpoints_json(const std::string& client_id) const {
    nlohmann::ordered_json table = {
        {"ms_identity", server_.url("/ms")},
        {"ms_account_login_host", "127.0.0.1:" + std::to_string(server_.port())},
        {"xbox_user_auth", server_.url("/xbl")},
        {"xsts", server_.url("/xsts")},
        {"minecraft_services", server_.url("/mc")},
        {"ms_client_id", client_id},
        {"ms_redirect_uri", redirect_uri()},
        {"xbox_site_name", "user.auth.test"},
        {"xbox_relying_party", "http://auth.test"},
        {"minecraft_relying_party", "rp://api.services.test/"},
    };
    return table.dump();
}

// Matches on the path alone, so a request to the right path with the wrong method is still
// counted.
std::vector<HttpRequest> FakeSignInServices::requests(Step step) const {
    std::vector<HttpRequest> out;
    for (auto& request : server_.requests()) {
        if (request.path == path(step))
            out.push_back(std::move(request));
    }
    return out;
}

}  // namespace norvane::test
