// The file: URL that yqtbc prints for a site: the OS path with "/" between
// its pieces, every byte but the plain ones written as %XX.
#include <gtest/gtest.h>

#include <string>

#include "files/os_names.h"

namespace {

struct t_url_case {
  const char* os_path;
  const char* url;
};

const t_url_case k_urls[] = {
#ifdef _WIN32
    {"C:\\Users\\aki\\book\\output\\index.html", "file:///C:/Users/aki/book/output/index.html"},
    {"Z:\\tmp\\my book\\index.html", "file:///Z:/tmp/my%20book/index.html"},
    {"\\\\server\\share\\site\\index.html", "file://server/share/site/index.html"},
#else
    {"/home/aki/book/output/index.html", "file:///home/aki/book/output/index.html"},
    {"/tmp/my book/index.html", "file:///tmp/my%20book/index.html"},
    // A backslash is a name's own byte on POSIX.
    {"/tmp/a\\b/index.html", "file:///tmp/a%5Cb/index.html"},
#endif
    // UTF-8 names byte by byte ("森"; this file's literals are CP932); what
    // a URL gives a meaning to is escaped.
    {"/\xE6\xA3\xAE/index.html", "file:///%E6%A3%AE/index.html"},
    {"/50%#1?x=&y/index.html", "file:///50%25%231%3Fx%3D%26y/index.html"},
    {"/-._~:/index.html", "file:///-._~:/index.html"},
};

TEST(FileUrl, EscapesEveryByteButThePlainOnes) {
  for (const t_url_case& c : k_urls) {
    SCOPED_TRACE(c.os_path);
    n_character::t_string url;
    n_files::file_url(url, c.os_path);
    EXPECT_EQ(std::string(url.text()), c.url);
  }
}

}  // namespace
