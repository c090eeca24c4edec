#pragma once
// The local group database (<root>/etc/group), read to tell whether a
// system group that a root step made exists and whom it lists, and the
// name of this process's user. Group memberships reach a session only at
// its next login, so the file, not the process's own groups, says what a
// root step has granted.
//
// Files are read under a host root (zandrel/hostroot.h); an empty `root`
// means hostroot::root().
#include <QString>
#include <QStringList>

#include <optional>

namespace system_groups {

// The members listed for `group`, or nothing when there is no such group.
std::optional<QStringList> members(const QString& group, const QString& root = QString());

// The login name of this process's user; empty when unknown.
QString user_name();

}  // namespace system_groups
