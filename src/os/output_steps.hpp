// The file writer's steps over a platform's Output, included by each
// platform's file (posix_replace.cpp, windows_replace.cpp) once its Output
// is defined.
#pragma once

int32_t openOutput(const CallerPath& path, Output** output) { return makeOutput(path, output); }

Road roadOf(const Output& output) { return output.road(); }

int32_t writeOutput(Output& output, const uint8_t* bytes, int64_t size) { return output.write(bytes, size); }

int32_t commitOutput(Output& output, uint8_t* scratch, int64_t scratchSize) {
    return output.commit(Source{nullptr, 0, scratch, scratchSize});
}

int32_t closeOutput(Output* output) { return destroyOutput(output); }
