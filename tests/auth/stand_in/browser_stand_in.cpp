// Stands in for the player's web browser in the sign-in tests: registered as the system's
// opener of web addresses (xdg-open on Linux, the http class in the registry on Windows), it
// fetches the address it is given, follows redirects as a browser does, and notes what it saw
// in the file named by NORVANE_STAND_IN_BROWSER_LOG (appended, so a test sees every opening):
//
//   OPENED {address}
//   PAGE {status} {final address}
//   {the final page}
//   END
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

size_t collect(char* data, size_t size, size_t count, void* page) {
    static_cast<std::string*>(page)->append(data, size * count);
    return size * count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const char* log_path = std::getenv("NORVANE_STAND_IN_BROWSER_LOG");
    std::ofstream log(log_path ? log_path : "browser-stand-in.log",
                      std::ios::app | std::ios::binary);
    log << "OPENED " << argv[1] << "\n" << std::flush;

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    std::string page;
    curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &page);
    const CURLcode result = curl_easy_perform(easy);
    long status = 0;
    char* final_url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
    if (result != CURLE_OK)
        log << "FAILED " << curl_easy_strerror(result) << "\n";
    log << "PAGE " << status << " " << (final_url ? final_url : "") << "\n" << page << "\nEND\n";
    curl_easy_cleanup(easy);
    curl_global_cleanup();
    return result == CURLE_OK ? 0 : 1;
}
