/*
 * Works out where the model stands in each picture of a request, and refuses a job whose buffers
 * could not fit the machine. The path runs through view_transforms: it copies the settings once
 * per view with that view's yaw, turns the model for each copy, and ends either in the plain scale
 * and centring of model_transform or, under fit, in one framing shared by the views. The angles
 * are held both in degrees and in radians, and which pair is read depends on whether a named view
 * is set. The memory estimate uses the same SheetLayout arithmetic that places the cells of a
 * sheet.
 */
#include "Job/Views.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "Job/Render.h"
#include "Render/Framing.h"

namespace {

// Physical memory of the machine.
std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        return UINT64_MAX;  // unknown: leave it to the allocator
    }
    // Both factors are widened first, so that the product is made in 64 bits.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

double view_yaw_degrees(double yaw, int k, int n) {
    // Multiplying before dividing keeps whole-degree steps exact: view 2 of 3 gets 720 / 3 = 240.
    // The sum is not wrapped, so yaw 350 and view 1 of 4 give 440. `n` must not be zero.
    return yaw + (static_cast<double>(k) * 360.0) / static_cast<double>(n);
}

// Rows are rounded up: 7 views in 3 columns give (7 + 2) / 3 = 3 rows, and 6 views give 8 / 3 = 2.
// `columns_` must be above zero.
SheetLayout::SheetLayout(int views, int columns_, int cell_width_, int cell_height_)
    : columns(columns_),
      rows((views + columns_ - 1) / columns_),
      cell_width(cell_width_),
      cell_height(cell_height_) {}

Matrix4 up_turn(UpAxis up) {
    // The quarter and half turns that --pitch and a turn about z make, so
    // that --up z is exactly --pitch -90.
    const auto turn = [](double degrees, const Vec3& axis) {
        return Matrix4::rotation(degrees_to_radians(degrees), axis);
    };
    switch (up) {
        case UpAxis::X:
            // A positive quarter turn about z takes (1, 0, 0) to (0, 1, 0).
            return turn(90.0, Vec3(0.0, 0.0, 1.0));
        case UpAxis::Z:
            return turn(-90.0, Vec3(1.0, 0.0, 0.0));
        case UpAxis::MINUS_X:
            return turn(-90.0, Vec3(0.0, 0.0, 1.0));
        case UpAxis::MINUS_Y:
            // A half turn about x, so x keeps its sign while y and z change theirs.
            return turn(180.0, Vec3(1.0, 0.0, 0.0));
        case UpAxis::MINUS_Z:
            return turn(90.0, Vec3(1.0, 0.0, 0.0));
        default:
            return Matrix4::identity;
    }
}

Matrix4 model_transform(const Request& settings) {
    // A width of 201 puts the centre at 100, not 100.5.
    const Vec3 centre(static_cast<double>(settings.img_width / 2),  // integer halves
                      static_cast<double>(settings.img_height / 2), 0.0);
    const double sf = static_cast<double>(settings.img_height) * settings.size_factor;
    Matrix4 transform = Matrix4::identity;
    // Each factor is multiplied on the right, so the last one written acts on the model first.
    // Changing the order would, for example, scale the move to the centre as well.
    transform = transform * Matrix4::translation(centre);
    transform = transform * Matrix4::scaling(Vec3(sf, sf, sf));
    // A named view takes over here because view_rotation already contains the up turn; going on
    // would apply it twice.
    if (settings.view != ViewPreset::NONE) {
        return transform * view_rotation(settings);
    }
    transform = transform * Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0));
    transform = transform * Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
    if (settings.up != UpAxis::Y) {  // the model as it stands: no product at all
        transform = transform * up_turn(settings.up);
    }
    return transform;
}

// The turning part of model_transform alone, without scale or move, so that a box can be measured
// before its scale is known. A named view reads the angles in degrees, the other branch those in
// radians.
Matrix4 view_rotation(const Request& settings) {
    if (settings.view != ViewPreset::NONE) {
        return camera_rotation(settings.view, settings.yaw_degrees, settings.pitch_degrees,
                               up_turn(settings.up));
    }
    const Matrix4 rotation = Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0)) *
                             Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
    return settings.up != UpAxis::Y ? rotation * up_turn(settings.up) : rotation;
}

std::vector<Matrix4> view_transforms(const Request& settings, const Mesh& model) {
    // Zero views still give one transform, that of the plain picture.
    const int n = std::max(settings.views, 1);
    std::vector<Request> views;
    for (int k = 0; k < n; ++k) {
        Request view = settings;
        if (k > 0) {  // view 0 is the settings' own, to the sign of a zero yaw
            // Both forms of the yaw must change together, since view_rotation reads one or the
            // other.
            view.yaw_degrees = view_yaw_degrees(settings.yaw_degrees, k, n);
            view.yaw = degrees_to_radians(view.yaw_degrees);
        }
        views.push_back(view);
    }
    // Views turn the model about the centre of its box, so that it spins in
    // place; a single view, and a model centred on the origin, turn about
    // the origin.
    const Point3 centre = settings.views > 0 ? box_centre(model) : Point3(0, 0, 0);
    const bool about_origin = centre.x == 0 && centre.y == 0 && centre.z == 0;
    // Moves the centre to the origin before turning, so every view leaves it there.
    const auto turn = [&](const Request& view) {
        const Matrix4 rotation = view_rotation(view);
        return about_origin
                   ? rotation
                   : rotation * Matrix4::translation(Vec3(-centre.x, -centre.y, -centre.z));
    };
    std::vector<Matrix4> transforms;
    if (!settings.fit) {
        // The box's centre stays where view 0 puts it.
        const Point3 at = model_transform(views[0]) * centre;
        // The same scale as in model_transform, repeated because the move to the centre has to
        // come between it and the turn.
        const double sf = static_cast<double>(settings.img_height) * settings.size_factor;
        // Example: a 200 x 200 canvas, size factor 0.5, no turns and a centre of (2, 0, 0) give sf
        // = 100 and at = (300, 100, 0). Each view then puts that centre at (300, 100), while the
        // model's origin swings round it, from x = 100 in view 0 to x = 500 after a half turn.
        for (const Request& view : views) {
            transforms.push_back(about_origin
                                     ? model_transform(view)
                                     : Matrix4::translation(Vec3(at.x, at.y, at.z)) *
                                           Matrix4::scaling(Vec3(sf, sf, sf)) * turn(view));
        }
        return transforms;
    }
    // The bounds of all the views are merged before the first is framed; framing each by its own
    // bounds would make the model change size from view to view.
    ScreenBox box;
    for (const Request& view : views) {
        box = merge(box, screen_bounds(model, turn(view)));
    }
    if (!about_origin && !box.empty()) {  // centred on the box's centre, which every view keeps
        // The larger side counts for both: x from -3 to 5 becomes -5 to 5, which keeps the model's
        // centre in the middle.
        const double half_x = std::max(-box.min_x, box.max_x);
        const double half_y = std::max(-box.min_y, box.max_y);
        box = ScreenBox{-half_x, -half_y, half_x, half_y};
    }
    for (const Request& view : views) {
        transforms.push_back(framing_transform(box, turn(view), settings.img_width,
                                               settings.img_height, settings.size_factor));
    }
    return transforms;
}

std::uint64_t job_peak_bytes(const Request& settings) {
    const bool coverage = settings.transparent;
    const auto picture_bytes = [&](std::uint64_t width, std::uint64_t height) {
        // The mask adds one byte per pixel: 1,000,000 for a 1000 x 1000 picture.
        return width * height * (sizeof(PixelBytes) + (coverage ? sizeof(std::uint8_t) : 0));
    };
    // The canvas of the view being drawn, and the frame's own buffers.
    std::uint64_t bytes =
        picture_bytes(static_cast<std::uint64_t>(settings.img_width),
                      static_cast<std::uint64_t>(settings.img_height)) +
        frame::buffer_bytes(settings.img_width, settings.img_height, frame_settings(settings));
    // The sheet is held as well as the canvas, and its unused cells count too: 5 views in 2
    // columns take 3 rows, the room of six cells.
    if (settings.sheet_columns > 0) {
        const SheetLayout layout(std::max(settings.views, 1), settings.sheet_columns,
                                 settings.img_width, settings.img_height);
        bytes += picture_bytes(static_cast<std::uint64_t>(layout.width()),
                               static_cast<std::uint64_t>(layout.height()));
    }
    return bytes;
}

void check_memory(const Request& request, std::uint64_t texture_bytes) {
    // The limit is all the memory installed, not what is free now. When it is unknown it is the
    // largest 64-bit number, and no job is refused here.
    if (job_peak_bytes(request) + texture_bytes > physical_memory_bytes()) {
        throw std::bad_alloc();
    }
}
