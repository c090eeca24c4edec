#pragma once
// A kernel file read again and again through one open descriptor: each
// read starts at offset 0 (pread), which makes sysfs and proc hand over the
// file's current contents, so a poll costs a read and no open or close.
//
// The file is opened at the first read. A failed read closes it; the next
// read opens it afresh, so a file that went away and came back (a driver
// reloaded) is found again. Opened as hostroot's readers open files:
// non-blocking, close-on-exec. Not thread-safe; one owner reads it.
#include <QByteArray>
#include <QString>

#include <optional>

namespace hostroot {

class KeptFile {
public:
    KeptFile() = default;
    explicit KeptFile(const QString& path);
    ~KeptFile();
    KeptFile(KeptFile&& other) noexcept;
    KeptFile& operator=(KeptFile&& other) noexcept;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    const QString& path() const { return _path; }
    // Whether a descriptor is held now.
    bool is_open() const { return _fd >= 0; }

    // The whole file (at most `limit` bytes), or nothing when it cannot be
    // opened or read.
    std::optional<QByteArray> read(qsizetype limit = 256 * 1024);
    // The file's trimmed text as a decimal integer (hostroot::read_int's
    // rules), or nothing.
    std::optional<qint64> read_int();

private:
    bool _open();
    void _close();

    QString _path;
    QByteArray _encoded;
    int _fd = -1;
};

}  // namespace hostroot
