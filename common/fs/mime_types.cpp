#include "common/fs/mime_types.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "common/fs/paths.h"
#include "common/text/unicode.h"

namespace common::fs {

namespace {

using Table = std::unordered_map<std::string, std::string>;

// The interpreter's own defaults for the common types; the system table adds the rest.
const char* const kDefaults[][2] = {
    {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".json", "application/json"},
    {".webmanifest", "application/manifest+json"}, {".doc", "application/msword"}, {".dot", "application/msword"},
    {".wiz", "application/msword"}, {".nq", "application/n-quads"}, {".nt", "application/n-triples"},
    {".bin", "application/octet-stream"}, {".a", "application/octet-stream"}, {".dll", "application/octet-stream"},
    {".exe", "application/octet-stream"}, {".o", "application/octet-stream"}, {".obj", "application/octet-stream"},
    {".so", "application/octet-stream"}, {".oda", "application/oda"}, {".pdf", "application/pdf"},
    {".p7c", "application/pkcs7-mime"}, {".ps", "application/postscript"}, {".ai", "application/postscript"},
    {".eps", "application/postscript"}, {".trig", "application/trig"}, {".m3u", "application/vnd.apple.mpegurl"},
    {".m3u8", "application/vnd.apple.mpegurl"}, {".xls", "application/vnd.ms-excel"},
    {".xlb", "application/vnd.ms-excel"}, {".ppt", "application/vnd.ms-powerpoint"},
    {".pot", "application/vnd.ms-powerpoint"}, {".ppa", "application/vnd.ms-powerpoint"},
    {".pps", "application/vnd.ms-powerpoint"}, {".pwz", "application/vnd.ms-powerpoint"},
    {".wasm", "application/wasm"}, {".bcpio", "application/x-bcpio"}, {".cpio", "application/x-cpio"},
    {".csh", "application/x-csh"}, {".dvi", "application/x-dvi"}, {".gtar", "application/x-gtar"},
    {".hdf", "application/x-hdf"}, {".h5", "application/x-hdf5"}, {".latex", "application/x-latex"},
    {".mif", "application/x-mif"}, {".cdf", "application/x-netcdf"}, {".nc", "application/x-netcdf"},
    {".p12", "application/x-pkcs12"}, {".pfx", "application/x-pkcs12"}, {".ram", "application/x-pn-realaudio"},
    {".pyc", "application/x-python-code"}, {".pyo", "application/x-python-code"}, {".sh", "application/x-sh"},
    {".shar", "application/x-shar"}, {".swf", "application/x-shockwave-flash"}, {".sv4cpio", "application/x-sv4cpio"},
    {".sv4crc", "application/x-sv4crc"}, {".tar", "application/x-tar"}, {".tcl", "application/x-tcl"},
    {".tex", "application/x-tex"}, {".texi", "application/x-texinfo"}, {".texinfo", "application/x-texinfo"},
    {".roff", "application/x-troff"}, {".t", "application/x-troff"}, {".tr", "application/x-troff"},
    {".man", "application/x-troff-man"}, {".me", "application/x-troff-me"}, {".ms", "application/x-troff-ms"},
    {".ustar", "application/x-ustar"}, {".src", "application/x-wais-source"}, {".xsl", "application/xml"},
    {".rdf", "application/xml"}, {".wsdl", "application/xml"}, {".xpdl", "application/xml"},
    {".zip", "application/zip"}, {".3gp", "audio/3gpp"}, {".3gpp", "audio/3gpp"}, {".3g2", "audio/3gpp2"},
    {".3gpp2", "audio/3gpp2"}, {".aac", "audio/aac"}, {".adts", "audio/aac"}, {".loas", "audio/aac"},
    {".ass", "audio/aac"}, {".au", "audio/basic"}, {".snd", "audio/basic"}, {".mp3", "audio/mpeg"},
    {".mp2", "audio/mpeg"}, {".opus", "audio/opus"}, {".aif", "audio/x-aiff"}, {".aifc", "audio/x-aiff"},
    {".aiff", "audio/x-aiff"}, {".ra", "audio/x-pn-realaudio"}, {".wav", "audio/x-wav"}, {".avif", "image/avif"},
    {".bmp", "image/bmp"}, {".gif", "image/gif"}, {".ief", "image/ief"}, {".jpg", "image/jpeg"},
    {".jpe", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".heic", "image/heic"}, {".heif", "image/heif"},
    {".png", "image/png"}, {".svg", "image/svg+xml"}, {".tiff", "image/tiff"}, {".tif", "image/tiff"},
    {".ico", "image/vnd.microsoft.icon"}, {".webp", "image/webp"}, {".ras", "image/x-cmu-raster"},
    {".pnm", "image/x-portable-anymap"}, {".pbm", "image/x-portable-bitmap"}, {".pgm", "image/x-portable-graymap"},
    {".ppm", "image/x-portable-pixmap"}, {".rgb", "image/x-rgb"}, {".xbm", "image/x-xbitmap"},
    {".xpm", "image/x-xpixmap"}, {".xwd", "image/x-xwindowdump"}, {".eml", "message/rfc822"},
    {".mht", "message/rfc822"}, {".mhtml", "message/rfc822"}, {".nws", "message/rfc822"}, {".css", "text/css"},
    {".csv", "text/csv"}, {".html", "text/html"}, {".htm", "text/html"}, {".md", "text/markdown"},
    {".markdown", "text/markdown"}, {".n3", "text/n3"}, {".txt", "text/plain"}, {".bat", "text/plain"},
    {".c", "text/plain"}, {".h", "text/plain"}, {".ksh", "text/plain"}, {".pl", "text/plain"},
    {".srt", "text/plain"}, {".rtx", "text/richtext"}, {".rtf", "text/rtf"}, {".tsv", "text/tab-separated-values"},
    {".vtt", "text/vtt"}, {".py", "text/x-python"}, {".rst", "text/x-rst"}, {".etx", "text/x-setext"},
    {".sgm", "text/x-sgml"}, {".sgml", "text/x-sgml"}, {".vcf", "text/x-vcard"}, {".xml", "text/xml"},
    {".mp4", "video/mp4"}, {".mpeg", "video/mpeg"}, {".m1v", "video/mpeg"}, {".mpa", "video/mpeg"},
    {".mpe", "video/mpeg"}, {".mpg", "video/mpeg"}, {".mov", "video/quicktime"}, {".qt", "video/quicktime"},
    {".webm", "video/webm"}, {".avi", "video/x-msvideo"}, {".movie", "video/x-sgi-movie"},
};

const char* const kSuffixMap[][2] = {{".svgz", ".svg.gz"}, {".tgz", ".tar.gz"}, {".taz", ".tar.gz"},
                                     {".tz", ".tar.gz"},    {".tbz2", ".tar.bz2"}, {".txz", ".tar.xz"}};
const char* const kEncodings[] = {".gz", ".Z", ".bz2", ".xz", ".br"};

void read_system_table(Table& t, const char* path) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string type, ext;
        if (!(words >> type)) continue;
        while (words >> ext) t["." + ext] = type;
    }
}

const Table& table() {
    static Table t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& d : kDefaults) t[d[0]] = d[1];
        read_system_table(t, "/etc/mime.types");
    });
    return t;
}

// splitext(): the suffix from the last "." of the last component, unless the name only
// starts with dots.
std::pair<std::string, std::string> split_ext(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {name, ""};
    std::size_t first_non_dot = name.find_first_not_of('.');
    if (first_non_dot == std::string::npos || dot < first_non_dot) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::optional<std::string> guess_mime_type(std::string_view file_name) {
    std::string base = name_of(file_name);
    auto [stem, ext] = split_ext(base);
    for (const auto& s : kSuffixMap) {
        if (ext == s[0]) {
            std::tie(stem, ext) = split_ext(stem + s[1]);
            break;
        }
    }
    for (const char* enc : kEncodings) {
        if (ext == enc || text::lower(ext) == enc) {
            std::tie(stem, ext) = split_ext(stem);
            break;
        }
    }
    const Table& t = table();
    auto it = t.find(ext);
    if (it == t.end()) it = t.find(text::lower(ext));
    if (it == t.end()) return std::nullopt;
    return it->second;
}

}  // namespace common::fs
