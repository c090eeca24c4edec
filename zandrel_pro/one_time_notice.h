#pragma once
// A notice shown at most once per user, remembered by an empty marker file
// in the configuration directory: the marker's presence alone counts (a
// dangling link too), its content is never read. Each notice module holds
// one of these for its marker.
#include <QString>

class OneTimeNotice {
public:
    // `marker_name`: the marker's file name in the configuration directory
    // (".safety_ack_shown").
    explicit OneTimeNotice(QString marker_name) : _marker_name(std::move(marker_name)) {}

    // config_dir()/<marker name>, worked out at each call.
    QString sentinel_path() const;
    // The marker exists.
    bool already_shown() const;
    // Creates the configuration directory with its parents and the marker,
    // or updates its time; never follows a link at the marker. Errors are
    // ignored: the notice then comes again at the next start.
    void mark_shown() const;

private:
    QString _marker_name;
};
