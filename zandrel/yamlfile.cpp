#include "zandrel/yamlfile.h"

#include "zandrel/fileio.h"

#include <yaml-cpp/eventhandler.h>

#include <sstream>
#include <string>

namespace yamlfile {

namespace {

// Receives a document's events and keeps nothing: used to learn whether a
// second document follows without building it.
class Discard : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
    }
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

Result failed(Status status, const QString& reason)
{
    Result r;
    r.status = status;
    r.reason = reason;
    return r;
}

}  // namespace

Result parse(const QByteArray& text)
{
    const std::string data = text.toStdString();
    try {
        // Load builds the first document only.
        YAML::Node root = YAML::Load(data);
        // A second pass that builds nothing asks for two documents at most.
        std::istringstream in(data);
        YAML::Parser parser(in);
        Discard discard;
        if (parser.HandleNextDocument(discard) && parser.HandleNextDocument(discard))
            return failed(Status::Invalid, QStringLiteral("more than one document"));
        Result r;
        r.status = Status::Ok;
        r.root = root;
        return r;
    } catch (const std::exception& e) {
        return failed(Status::Invalid, QString::fromStdString(e.what()));
    }
}

Result load(const QString& path, qsizetype max_bytes)
{
    const fileio::ReadResult file = fileio::read_regular(path, max_bytes);
    if (!file.data) {
        Status status = Status::Unreadable;
        switch (file.error) {
        case fileio::ReadError::Missing:
            status = Status::Missing;
            break;
        case fileio::ReadError::NotRegular:
            status = Status::NotRegular;
            break;
        case fileio::ReadError::TooLarge:
            status = Status::TooLarge;
            break;
        case fileio::ReadError::None:
        case fileio::ReadError::Unreadable:
            break;
        }
        return failed(status, file.reason(max_bytes));
    }
    return parse(*file.data);
}

}  // namespace yamlfile
