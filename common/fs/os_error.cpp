#include "common/fs/os_error.h"

#include <cerrno>
#include <string_view>

namespace common {

namespace {

struct Reason {
    int err;
    std::string_view text;
};

// The user's words for what the operating system reports, in Turkish. Anything else is named
// by its number.
constexpr Reason kReasons[] = {
    {EPERM, "bu işleme izin verilmiyor"},
    {ENOENT, "böyle bir dosya veya klasör yok"},
    {EINTR, "işlem bir sinyalle kesildi"},
    {EIO, "giriş/çıkış hatası"},
    {ENXIO, "böyle bir aygıt veya adres yok"},
    {E2BIG, "bağımsız değişkenler çok uzun"},
    {ENOEXEC, "çalıştırılabilir bir dosya değil"},
    {EBADF, "geçersiz dosya tanımlayıcısı"},
    {ECHILD, "alt süreç yok"},
    {EAGAIN, "kaynak şu an kullanılamıyor, sonra yeniden deneyin"},
    {ENOMEM, "bellek yetmedi"},
    {EACCES, "erişim izni yok"},
    {EBUSY, "dosya veya aygıt meşgul"},
    {EEXIST, "bu adda bir dosya veya klasör zaten var"},
    {EXDEV, "başka bir dosya sistemine taşınamaz"},
    {ENODEV, "böyle bir aygıt yok"},
    {ENOTDIR, "yolun bir parçası klasör değil"},
    {EISDIR, "bu bir klasör"},
    {EINVAL, "geçersiz değer"},
    {ENFILE, "sistemde çok fazla açık dosya var"},
    {EMFILE, "çok fazla açık dosya"},
    {ETXTBSY, "dosya kullanımda"},
    {EFBIG, "dosya çok büyük"},
    {ENOSPC, "diskte yer kalmadı"},
    {ESPIPE, "bu dosyada konum değiştirilemez"},
    {EROFS, "dosya sistemi salt okunur"},
    {EMLINK, "çok fazla bağlantı"},
    {EPIPE, "bağlantı koptu"},
    {ENAMETOOLONG, "ad çok uzun"},
    {ENOTEMPTY, "klasör boş değil"},
    {ELOOP, "çok fazla sembolik bağlantı"},
    {EPROTO, "protokol hatası"},
    {EILSEQ, "geçersiz bayt dizisi"},
    {EOPNOTSUPP, "işlem desteklenmiyor"},
    {EADDRINUSE, "adres kullanımda"},
    {EADDRNOTAVAIL, "adres kullanılamıyor"},
    {ENETDOWN, "ağ kapalı"},
    {ENETUNREACH, "ağa ulaşılamıyor"},
    {ECONNABORTED, "bağlantı yarıda kesildi"},
    {ECONNRESET, "bağlantı karşı taraftan kesildi"},
    {ENOBUFS, "arabellek yetmedi"},
    {ENOTCONN, "bağlantı yok"},
    {ETIMEDOUT, "zaman aşımı"},
    {ECONNREFUSED, "bağlantı reddedildi"},
    {EHOSTDOWN, "sunucu kapalı"},
    {EHOSTUNREACH, "sunucuya ulaşılamıyor"},
    {ESTALE, "dosya tanıtıcısı artık geçerli değil"},
    {EDQUOT, "disk kotası doldu"},
    {ECANCELED, "işlem iptal edildi"},
};

}  // namespace

std::string errno_text(int err) {
    for (const Reason& r : kReasons)
        if (r.err == err) return std::string(r.text);
    return "işletim sistemi hatası " + std::to_string(err);
}

std::string os_error_text(int err, const std::string& filename) {
    std::string out = errno_text(err);
    if (!filename.empty()) {
        out += ": '";
        out += filename;
        out += '\'';
    }
    return out;
}

namespace {

std::string two_file_text(int err, const std::string& a, const std::string& b) {
    std::string out = os_error_text(err, a);
    out += " -> '";
    out += b;
    out += '\'';
    return out;
}

}  // namespace

OsError::OsError(int err, std::string filename)
    : std::runtime_error(os_error_text(err, filename)),
      err_(err),
      strerror_(errno_text(err)),
      filename_(std::move(filename)) {}

OsError::OsError(int err, std::string filename, std::string filename2)
    : std::runtime_error(two_file_text(err, filename, filename2)),
      err_(err),
      strerror_(errno_text(err)),
      filename_(std::move(filename)),
      filename2_(std::move(filename2)) {}

void throw_os_error(int err, const std::string& filename) { throw OsError(err, filename); }

}  // namespace common
