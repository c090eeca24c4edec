#pragma once
// Unpacking a tar (compressed or not) that came from outside the program,
// under rules that keep every member inside the destination: names lose
// their leading slashes, ".." steps, links that lead out and device or pipe
// members are refused; owners are not restored; regular files lose set-id,
// sticky and group/other write bits. Hard-link members only ever link to a
// file already unpacked: whatever data or mode they carry is ignored.
#include <QByteArray>
#include <QString>

#include <optional>

namespace tar_extract {

// Unpacks `tar` into the existing directory `dest`. False on the first
// refused member, a broken archive or an I/O error, with a reason in `why`;
// what was written before stays. A last pass over the finished tree checks
// every entry's type and mode once more.
bool extract(const QString& tar, const QString& dest, QString* why = nullptr);

// The bytes of the regular-file member `name` ("a/b", no leading slash), or
// nothing when the archive cannot be read, holds no such member or the
// member is larger than `max_size`.
std::optional<QByteArray> read_member(const QString& tar, const QString& name, qint64 max_size);

}  // namespace tar_extract
