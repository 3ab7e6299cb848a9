// Where the files a model is read from come from: the disk, or named byte
// buffers in memory. Every reader and the texture step open files only
// through a FileSource, so that a model with the files it names (material
// libraries, glTF buffers, textures) reads alike from either.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The bytes of a whole file, held in memory for as long as the object lives.
class HeldBytes {
public:
    virtual ~HeldBytes() = default;
    virtual std::string_view view() const = 0;

    // Tells that bytes [first, last) of the view will not be read again soon:
    // a mapped file lets their memory go (they are read from the file again
    // if they are), so that reading a large file once holds only a stretch of
    // it at a time.
    virtual void let_go([[maybe_unused]] std::size_t first,
                        [[maybe_unused]] std::size_t last) const {}
};

class FileSource {
public:
    virtual ~FileSource() = default;

    // The file at `path` open at its start, or null when it cannot be
    // opened. A stream left bad after reading means that reading failed.
    virtual std::unique_ptr<std::istream> open(const std::string& path) const = 0;

    // Whether `path` names a regular file (not a folder or a device).
    virtual bool is_file(const std::string& path) const = 0;

    // The whole file's bytes without a copy where the source can give them
    // so (a file mapped into memory, a buffer); null when it cannot, and the
    // caller reads the stream instead.
    virtual std::unique_ptr<HeldBytes> hold(const std::string& path) const = 0;
};

// The files on disk; paths as the system takes them.
class DiskFiles final : public FileSource {
public:
    std::unique_ptr<std::istream> open(const std::string& path) const override;
    bool is_file(const std::string& path) const override;
    std::unique_ptr<HeldBytes> hold(const std::string& path) const override;
};

// The whole file behind a stream that a FileSource opened and nothing has
// read from yet, held without a copy (DiskFiles and MemoryFiles can); null
// for any other stream, which the caller reads instead.
std::unique_ptr<HeldBytes> hold_opened(std::istream& stream);

// The one disk source that sources default to.
const FileSource& disk_files();

// Files held in memory under names; a name is matched as a whole path, so a
// model named "ship.obj" that names "ship.mtl" finds the buffer of that name
// (and "tex/hull.png" the one named so). Buffers are shared, never copied.
class MemoryFiles final : public FileSource {
public:
    void add(const std::string& name, std::string bytes);
    void add(const std::string& name, std::shared_ptr<const std::string> bytes);

    std::unique_ptr<std::istream> open(const std::string& path) const override;
    bool is_file(const std::string& path) const override;
    std::unique_ptr<HeldBytes> hold(const std::string& path) const override;

private:
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files;
};
