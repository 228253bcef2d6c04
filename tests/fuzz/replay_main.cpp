// Runs a fuzz harness over files, for the normal test suite: each argument
// is a file or a folder of files (the corpus and the regression cases of
// that harness). A failing check aborts; a sanitizer build reports.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

int run_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        perror(path.c_str());
        return 1;
    }
    std::vector<uint8_t> data;
    int c;
    while ((c = getc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
    fclose(f);
    // A buffer of exactly the input's size, so that a read past its end
    // is caught by the address sanitizer.
    std::vector<uint8_t> exact(data);
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int failures = 0, files = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            perror(argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            failures += run_file(argv[i]);
            files++;
            continue;
        }
        DIR* d = opendir(argv[i]);
        while (dirent* e = d ? readdir(d) : nullptr) {
            if (e->d_name[0] == '.') continue;
            failures += run_file(std::string(argv[i]) + "/" + e->d_name);
            files++;
        }
        if (d) closedir(d);
    }
    fprintf(stderr, "%d files replayed\n", files);
    return failures != 0 || files == 0;
}
