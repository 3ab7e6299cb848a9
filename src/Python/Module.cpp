// The Python module `tessilon`: a model read once, from a path or from
// bytes, then drawn under keyword options named after the command line's
// flags into NumPy arrays of the program's PNG pixels.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Base/FileSource.h"
#include "Job/Messages.h"
#include "Job/Model.h"
#include "Job/Render.h"
#include "Python/Arguments.h"

namespace py = pybind11;

namespace {

PyObject* model_error = nullptr;    // tessilon.ModelError, a ValueError
PyObject* model_warning = nullptr;  // tessilon.ModelWarning, a UserWarning

// The warnings of a job, kept until the interpreter lock is held again;
// progress is not shown.
class HeldWarnings final : public MessageSink {
public:
    void progress(const std::string&) override {}
    void warning(const std::string& line) override {
        const std::lock_guard<std::mutex> lock(guard);
        lines.push_back(line);
    }

    // Each warning through Python's warnings, in order; raises when a filter
    // turns one into an exception.
    void issue() const {
        for (const std::string& line : lines) {
            if (PyErr_WarnEx(model_warning, line.c_str(), 1) != 0) {
                throw py::error_already_set();
            }
        }
    }

private:
    std::mutex guard;
    std::vector<std::string> lines;
};

// Runs `work` with the interpreter lock released, then issues its warnings,
// and only then rethrows what it failed with: the program too prints a job's
// warnings before its error.
template <typename Work>
void run_unlocked(HeldWarnings& warnings, const Work& work) {
    std::exception_ptr failure;
    {
        const py::gil_scoped_release unlocked;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    warnings.issue();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A picture as rows from the top, each pixel red, green, blue and, under
// transparency, alpha: the bytes of the program's PNG.
py::array_t<std::uint8_t> picture_array(const Picture& picture) {
    const Image& image = *picture.image;
    const Array2D<std::uint8_t>* coverage = picture.coverage.get();
    const py::ssize_t channels = coverage != nullptr ? 4 : 3;
    py::array_t<std::uint8_t> array(
        {py::ssize_t{image.height}, py::ssize_t{image.width}, channels});
    std::uint8_t* out = array.mutable_data();
    for (int row = 0; row < image.height; ++row) {
        const int y = image.height - 1 - row;  // canvas row 0 is the bottom one
        for (int x = 0; x < image.width; ++x) {
            const PixelBytes bytes = image(x, y);
            *out++ = bytes.r;
            *out++ = bytes.g;
            *out++ = bytes.b;
            if (coverage != nullptr) {
                *out++ = alpha_of((*coverage)(x, y));
            }
        }
    }
    return array;
}

// A model, the files it was read from and the options given when it was
// loaded, which come before each render's own.
class LoadedModel {
public:
    LoadedModel(std::string path_, std::shared_ptr<const MemoryFiles> memory_,
                std::vector<std::string> words_)
        : path(std::move(path_)), memory(std::move(memory_)), words(std::move(words_)) {
        const JobSettings settings = python_options::read_settings(path, {"1", "1", "1"}, words);
        HeldWarnings warnings;
        run_unlocked(warnings, [&] {
            const std::lock_guard<std::shared_mutex> reading(busy);
            read(load_options(settings, &warnings));
        });
    }

    // The picture, or the views' pictures as a list (a sheet is one picture).
    py::object render(const py::handle& width, const py::handle& height, const py::handle& scale,
                      const py::kwargs& options) {
        std::vector<std::string> line = words;
        const std::vector<std::string> more = python_options::option_words(options);
        line.insert(line.end(), more.begin(), more.end());
        const JobSettings settings = python_options::read_settings(
            path,
            {python_options::value_word(width), python_options::value_word(height),
             python_options::value_word(scale)},
            line);
        HeldWarnings warnings;
        std::vector<Picture> pictures;
        run_unlocked(warnings, [&] {
            const LoadOptions wanted = load_options(settings, &warnings);
            {
                const std::shared_lock<std::shared_mutex> drawing(
                    busy);  // threads draw side by side
                if (model && reads_alike(read_with, wanted)) {
                    pictures = ::render(*model, settings, warnings);
                    return;
                }
            }
            const std::lock_guard<std::shared_mutex> reading(busy);
            if (!model || !reads_alike(read_with, wanted)) {
                read(wanted);
            }
            pictures = ::render(*model, settings, warnings);
        });
        if (settings.views == 0 || settings.sheet_columns > 0) {
            return picture_array(pictures.front());
        }
        py::list views;
        for (const Picture& picture : pictures) {
            views.append(picture_array(picture));
        }
        return views;
    }

private:
    // Reads the model anew; `busy` is held alone.
    void read(const LoadOptions& options) {
        model.reset();
        model.emplace(Model::load(memory ? *memory : disk_files(), path, options));
        read_with = options;
    }

    const std::string path;                           // on disk, or a name in `memory`
    const std::shared_ptr<const MemoryFiles> memory;  // null: the disk
    const std::vector<std::string> words;             // the options given when loading
    std::shared_mutex busy;      // held shared while drawing, alone while reading
    std::optional<Model> model;  // empty when the last reading failed
    LoadOptions read_with;       // what `model` was read under
};

// A path as the system takes it: str, bytes or any os.PathLike.
std::string file_path(const py::handle& path) {
    const auto bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    return bytes;
}

// Any bytes-like object's bytes.
std::string byte_string(const py::handle& data) {
    const auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(data.ptr()));
    if (!bytes) {
        throw py::error_already_set();
    }
    return bytes.cast<std::string>();
}

std::unique_ptr<LoadedModel> load(const py::handle& path, const py::kwargs& options) {
    return std::make_unique<LoadedModel>(file_path(path), nullptr,
                                         python_options::option_words(options));
}

std::unique_ptr<LoadedModel> load_bytes(const py::handle& data, const std::string& format,
                                        const py::dict& files, const py::kwargs& options) {
    const std::string name = "model." + format;
    auto memory = std::make_shared<MemoryFiles>();
    memory->add(name, byte_string(data));
    for (const auto& [file, bytes] : files) {
        memory->add(file.cast<std::string>(), byte_string(bytes));
    }
    return std::make_unique<LoadedModel>(name, std::move(memory),
                                         python_options::option_words(options));
}

// The job library's failures as Python's exceptions, each with the message
// the program prints.
void translate(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const JobError& e) {
        PyErr_SetString(e.cause == JobError::Cause::FILE_ACCESS ? PyExc_OSError : model_error,
                        e.what());
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "out of memory");
    } catch (const std::system_error& e) {
        // The renderer's worker threads: no memory left for another stack.
        if (e.code() != std::errc::resource_unavailable_try_again &&
            e.code() != std::errc::not_enough_memory) {
            throw;
        }
        PyErr_SetString(PyExc_MemoryError, "out of memory");
    }
}

}  // namespace

PYBIND11_MODULE(tessilon, m) {
    m.doc() =
        "Toon pictures of 3D models as NumPy arrays: load a model once, then render it "
        "under keyword options named after the tessilon program's flags.";
    m.attr("__version__") = TESSILON_VERSION;
    model_error = PyErr_NewExceptionWithDoc(
        "tessilon.ModelError", "A model that cannot be drawn; the message is the program's.",
        PyExc_ValueError, nullptr);
    model_warning = PyErr_NewExceptionWithDoc(
        "tessilon.ModelWarning",
        "A problem with a model or a texture that the job goes on despite.", PyExc_UserWarning,
        nullptr);
    if (model_error == nullptr || model_warning == nullptr) {
        throw py::error_already_set();
    }
    m.attr("ModelError") = py::handle(model_error);
    m.attr("ModelWarning") = py::handle(model_warning);
    py::register_exception_translator(&translate);

    py::class_<LoadedModel>(m, "Model",
                            "A model read for rendering, with the options it was loaded with.")
        .def(
            "render", &LoadedModel::render, py::arg("width"), py::arg("height"), py::arg("scale"),
            "render(width, height, scale, **options)\n\n"
            "The picture as a uint8 array of shape (height, width, 3), or 4 with transparent=True; "
            "with views=N a list of N such arrays (one with sheet=C). Options are the program's "
            "flags, underscores for dashes: auto=True, lines='all', yaw=35, "
            "light_angle=(1, -1, 1), threads=2...");
    m.def("load", &load, py::arg("path"),
          "load(path, **options) -> Model\n\n"
          "Reads the model at `path`, its format by the suffix, under the options that change "
          "the model (auto, default_material, lenient, smooth_normals, textures...). Every "
          "option given comes before each render's own.");
    m.def("load_bytes", &load_bytes, py::arg("data"), py::arg("format"),
          py::arg("files") = py::dict(),
          "load_bytes(data, format, files={}, **options) -> Model\n\n"
          "Reads a model from bytes; `format` is the suffix its file would have ('obj', 'stl', "
          "'ply', 'off', 'gltf', 'glb'). `files` maps the names the model refers to (material "
          "libraries, buffers, textures) to their bytes.");
}
