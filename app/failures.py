"""Errors that a user can cause, as one Turkish line (without the leading "Hata: ")."""
import errno
import os

_REASONS = {
    errno.EACCES: "erişim izni yok",
    errno.EPERM: "bu işleme izin verilmiyor",
    errno.ENOENT: "böyle bir dosya veya klasör yok",
    errno.EEXIST: "bu adda bir dosya zaten var, klasör olarak kullanılamaz",
    errno.ENOTDIR: "yolun bir parçası klasör değil",
    errno.EISDIR: "bu bir klasör",
    errno.EROFS: "dosya sistemi salt okunur",
    errno.ENOSPC: "diskte yer kalmadı",
    errno.EDQUOT: "disk kotası doldu",
    errno.ENAMETOOLONG: "ad çok uzun",
    errno.ELOOP: "çok fazla sembolik bağlantı",
    errno.EIO: "giriş/çıkış hatası",
    errno.EMFILE: "çok fazla açık dosya",
    errno.ENFILE: "çok fazla açık dosya",
    errno.ETXTBSY: "dosya kullanımda",
    errno.EBUSY: "dosya veya aygıt meşgul",
    errno.EINVAL: "geçersiz değer",
}


def describe(error: BaseException) -> str:
    if isinstance(error, BrokenPipeError):
        return "çıktının gittiği yer kapandı; çıktının kalanı yazılamadı."
    if isinstance(error, OSError):
        return describe_os_error(error)
    if isinstance(error, UnicodeError):
        return f"metin kodlanamadı: {error}"
    if isinstance(error, ValueError):
        return f"geçersiz değer: {error}"
    if isinstance(error, MemoryError):
        return "bellek yetmedi."
    return f"beklenmeyen bir sorun oluştu ({type(error).__name__}): {error}"


def describe_os_error(error: OSError) -> str:
    reason = _REASONS.get(error.errno)
    if reason is None:
        reason = f"işletim sistemi hatası {error.errno}" if error.errno else "işletim sistemi hatası"
        if error.strerror:
            reason += f" ({error.strerror})"
    name = error.filename if error.filename is not None else error.filename2
    if name is None:
        return reason
    return f"{os.fsdecode(name)}: {reason}"
