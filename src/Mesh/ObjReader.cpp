// The model reader. The stream is read in blocks of whole lines, and each
// block is cut at line breaks into pieces, one per thread, that are read at
// the same time (ObjStatements.cpp). The pieces are then placed and joined in
// file order (ObjJoin.cpp), and once the whole model is read its polygons
// become triangles (ObjTriangles.cpp). The mesh, the first error, the warnings
// and the stream's flags are the same for every schedule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Image/WorkerPool.h"
#include "Mesh/Mesh.h"
#include "Mesh/ObjModel.h"
#include "Mesh/ObjPieces.h"
#include "Mesh/TextScan.h"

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
              const Mesh::ReadSchedule& schedule)
        : threads(std::max(schedule.threads, 1)),
          block_bytes(schedule.block_bytes > 0 ? schedule.block_bytes
                                               : default_block_bytes(threads)),
          libraries(std::move(library_dir), missing),
          model(missing != nullptr ? missing->material : nullptr) {}

    Mesh read(std::istream& file_s);

private:
    void read_block(std::string_view text);
    std::size_t cut(std::string_view text);

    int threads;
    std::size_t block_bytes;
    std::vector<Piece> pieces;
    objreader::MaterialLibraries libraries;
    objreader::JoinedModel model;
};

Mesh ObjReader::read(std::istream& file_s) {
    textscan::BlockReader blocks(file_s, block_bytes);
    std::string_view text;
    while (blocks.next_block(text)) {
        read_block(text);
    }
    pieces = std::vector<Piece>();  // the pieces make room for the faces, as the text did
    Mesh mesh;
    make_triangles(model, threads, mesh);
    return mesh;
}

// Reads the block's pieces at the same time, places their records at the
// same time, and joins them in file order.
void ObjReader::read_block(std::string_view text) {
    const std::size_t piece_count = cut(text);
    const auto count = static_cast<std::int64_t>(piece_count);
    worker_pool::for_each(count, threads, [&](std::int64_t i) {
        objreader::read_piece(pieces[static_cast<std::size_t>(i)]);
    });
    make_room(model, pieces, piece_count);
    worker_pool::for_each(
        count, threads, [&](std::int64_t i) { place(model, pieces[static_cast<std::size_t>(i)]); });
    for (std::size_t i = 0; i < piece_count; ++i) {
        join(model, libraries, pieces[i]);
    }
}

// Cuts the block into pieces of about equal size at line breaks, at most one
// per thread; returns how many.
std::size_t ObjReader::cut(std::string_view text) {
    const auto wanted = static_cast<std::size_t>(threads);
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
        pieces[piece_count].start(text.substr(start, end - start));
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
    ObjReader reader(std::move(mtl_search_dir), missing, schedule);
    return reader.read(file_s);
}
