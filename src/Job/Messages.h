// Where a job's messages go, each a whole line without its line break.
#pragma once

#include <string>

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // "Rendering view 2 of 4...", and the like.
    virtual void progress(const std::string& line) = 0;
    // What the job goes on despite: a problem with the model or a texture.
    virtual void warning(const std::string& line) = 0;
};

// Hears nothing.
class QuietSink final : public MessageSink {
public:
    void progress(const std::string&) override {}
    void warning(const std::string&) override {}
};
