#include "engine/documents.h"

#include <exception>

#include "config/json_document.h"
#include "engine/errors.h"
#include "net/hash.h"
#include "net/http.h"

namespace norvane::engine {

nlohmann::ordered_json fetch_json_document(const DocumentRequest& document) {
    const std::string failed = "Fetching " + document.what + " failed: ";
    net::Request request;
    request.url = document.url;
    request.connect_timeout = document.connect_timeout;
    request.total_timeout = document.total_timeout;
    request.max_body = document.max_bytes;
    net::Response response;
    try {
        response = net::request(request);
    } catch (const std::exception& e) {
        std::throw_with_nested(InstallError(failed + e.what()));
    }
    if (response.status != 200)
        throw InstallError(failed + std::to_string(response.status) + " - " + response.body);
    if (!document.sha1.empty() && net::sha1_hex(response.body) != document.sha1)
        throw InstallError(failed + "the document does not match its SHA-1");
    try {
        return config::parse_json_document<nlohmann::ordered_json>(response.body);
    } catch (const config::DocumentRefused& e) {
        throw InstallError(failed + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw InstallError(failed + "the answer is not JSON: " + e.what());
    }
}

}  // namespace norvane::engine
