// Reads a model once and draws it from three sides into front.png,
// side.png and back.png in the current folder, 256 x 256 pixels each.
//
//     render_views model.obj
#include <tessilon/tessilon.h>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: render_views model.obj" << std::endl;
        return 1;
    }
    tessilon::Request request;
    request.width = 256;
    request.height = 256;
    request.scale = 0.9;
    request.fit = true;
    request.default_material = true;  // faces without a material in clay
    request.smooth_normals = true;
    request.pitch = -25.0;
    try {
        const tessilon::Model model = tessilon::Model::load(argv[1], request);
        const struct {
            const char* file;
            double yaw;
        } views[] = {{"front.png", 0.0}, {"side.png", 90.0}, {"back.png", 180.0}};
        for (const auto& view : views) {
            request.yaw = view.yaw;
            for (const tessilon::Picture& picture : tessilon::render(model, request)) {
                picture.write(view.file, tessilon::Format::PNG);
            }
            std::cout << "wrote " << view.file << std::endl;
        }
    } catch (const tessilon::Error& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
