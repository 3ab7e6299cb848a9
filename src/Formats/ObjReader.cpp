// The model reader. A file is mapped and read as one block; any other stream
// is read in blocks of whole lines. Each block is cut at line breaks into
// pieces, one per thread, that are counted and then read at the same time,
// each straight into its places in the model's arrays (ObjStatements.cpp),
// and joined in file order (ObjJoin.cpp); the mesh takes the joined model's
// arrays once the whole model is read. The mesh, the first error, the
// warnings and the stream's flags are the same for every schedule. A file
// that starts with a UTF-16 byte-order mark is refused; the UTF-8 one is
// skipped when reading leniently.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/FileSource.h"
#include "Base/WorkerPool.h"
#include "Formats/ObjModel.h"
#include "Formats/ObjPieces.h"
#include "Formats/TextScan.h"
#include "Mesh/Mesh.h"

namespace {

using objreader::Piece;

// A few megabytes of text per thread, and no more than a few tens in all.
std::size_t default_block_bytes(int threads) {
    constexpr std::size_t piece_bytes = std::size_t{1} << 22;
    return static_cast<std::size_t>(std::min(threads, 8)) * piece_bytes;
}

class ObjReader {
public:
    ObjReader(std::string library_dir, const Mesh::MissingMaterials* missing,
              const Mesh::ReadSchedule& schedule, const Mesh::ReadSources& sources)
        : threads(std::max(schedule.threads, 1)),
          explicit_blocks(schedule.block_bytes > 0),
          block_bytes(schedule.block_bytes > 0 ? schedule.block_bytes
                                               : default_block_bytes(threads)),
          libraries(std::move(library_dir), missing, sources),
          model(missing != nullptr && missing->unselected ? missing->material : nullptr) {
        model.lenient = missing != nullptr && missing->lenient;
    }

    Mesh read(std::istream& file_s);

private:
    void read_held(std::string_view text);
    std::string_view file_start(std::string_view text);
    void read_block(std::string_view text);
    std::size_t cut(std::string_view text);

    const HeldBytes* source = nullptr;  // of the text, while it is held
    int threads;
    bool explicit_blocks;  // the schedule asks for blocks of its size
    std::size_t block_bytes;
    std::vector<Piece> pieces;
    objreader::MaterialLibraries libraries;
    objreader::JoinedModel model;
};

Mesh ObjReader::read(std::istream& file_s) {
    if (const std::unique_ptr<HeldBytes> held = hold_opened(file_s)) {
        source = held.get();
        read_held(held->view());
        source = nullptr;
        file_s.setstate(std::ios::eofbit | std::ios::failbit);  // as after reading it to its end
        return to_mesh(model);
    }
    textscan::BlockReader blocks(file_s, block_bytes);
    std::string_view text;
    for (bool first = true; blocks.next_block(text); first = false) {
        read_block(first ? file_start(text) : text);
    }
    return to_mesh(model);
}

// The whole text as one block, or in blocks of whole lines as large as the
// schedule asks for.
void ObjReader::read_held(std::string_view text) {
    const std::size_t most = explicit_blocks ? block_bytes : text.size();
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.size();
        if (text.size() - start > most) {  // up to the last line feed within reach
            std::size_t lf = text.rfind('\n', start + most - 1);
            if (lf == std::string_view::npos || lf < start) {  // a longer line: all of it
                lf = text.find('\n', start);
            }
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        const std::string_view block = text.substr(start, end - start);
        read_block(start == 0 ? file_start(block) : block);
        start = end;
    }
}

// The first block without the byte-order mark it may start with. The UTF-8
// mark is skipped only when reading leniently, with a warning only when the
// first line would otherwise have been an error: a mark before a comment or
// alone on its line is passed over as a keyword alone.
std::string_view ObjReader::file_start(std::string_view text) {
    if (text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff")) {
        throw std::logic_error(
            "parse error: the file is UTF-16 text (it starts with a UTF-16 byte-order mark); "
            "only UTF-8 and ASCII are read");
    }
    constexpr std::string_view mark = "\xef\xbb\xbf";
    if (!model.lenient || !text.starts_with(mark)) {
        return text;
    }
    const std::size_t keyword_end = text.find_first_of(" \t\n\v\f\r#", mark.size());
    const std::string_view after = text.substr(std::min(keyword_end, text.size()));
    const bool keyword_alone = after.empty() || after[0] == '\n' || after[0] == '#' ||
                               after == "\r" || after.starts_with("\r\n");
    if (!keyword_alone) {
        libraries.warn_once("a UTF-8 byte-order mark at the start of the file is skipped");
    }
    return text.substr(mark.size());
}

// Counts the block's pieces at the same time, makes room for their records,
// reads them into it at the same time, joins them in file order, and then
// gives their faces their materials at the same time.
void ObjReader::read_block(std::string_view text) {
    const std::size_t piece_count = cut(text);
    const auto count = static_cast<std::int64_t>(piece_count);
    const auto piece = [&](std::int64_t i) -> Piece& {
        return pieces[static_cast<std::size_t>(i)];
    };
    worker_pool::for_each(count, threads,
                          [&](std::int64_t i) { objreader::count_piece(piece(i)); });
    make_room(model, pieces, piece_count);
    worker_pool::for_each(count, threads, [&](std::int64_t i) {
        objreader::fault_in(piece(i));
        objreader::read_piece(piece(i));
    });
    for (std::size_t i = 0; i < piece_count; ++i) {
        join(model, libraries, pieces[i]);
    }
    place_colours(model, pieces, piece_count);
    worker_pool::for_each(count, threads, [&](std::int64_t i) { give_materials(model, piece(i)); });
}

// Cuts the block into pieces of about equal size at line breaks, at most one
// per thread and none much smaller than a few hundred kilobytes (or than a
// thread's share of a smaller block size asked for): a thread started for
// less text costs more than it saves. Returns how many.
std::size_t ObjReader::cut(std::string_view text) {
    const std::size_t min_piece_bytes = std::max<std::size_t>(
        1, std::min(std::size_t{1} << 17, block_bytes / static_cast<std::size_t>(threads)));
    const auto wanted = std::clamp<std::size_t>(text.size() / min_piece_bytes, 1,
                                                static_cast<std::size_t>(threads));
    if (pieces.size() < wanted) {
        pieces.resize(wanted);
    }
    std::size_t piece_count = 0;
    for (std::size_t start = 0; start < text.size(); ++piece_count) {
        std::size_t end = text.size();
        if (piece_count + 1 < wanted) {
            const std::size_t target =
                std::max(start + 1, text.size() / wanted * (piece_count + 1));
            const std::size_t lf = text.find('\n', std::min(target, text.size()) - 1);
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        pieces[piece_count].start(text.substr(start, end - start), model.lenient, source);
        start = end;
    }
    return piece_count;
}

}  // namespace

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir) {
    return from_objfile(file_s, std::move(mtl_search_dir), nullptr, ReadSchedule());
}

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir,
                        const MissingMaterials& missing) {
    return from_objfile(file_s, std::move(mtl_search_dir), &missing, ReadSchedule());
}

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir,
                        const MissingMaterials* missing, const ReadSchedule& schedule) {
    return from_objfile(file_s, std::move(mtl_search_dir), missing, schedule, ReadSources());
}

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir,
                        const MissingMaterials* missing, const ReadSchedule& schedule,
                        const ReadSources& sources) {
    ObjReader reader(std::move(mtl_search_dir), missing, schedule, sources);
    return reader.read(file_s);
}
