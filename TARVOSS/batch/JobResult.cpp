// A levelling job's result as the batch records it.
#include "JobResult.h"

namespace tarvoss::batch {

job::LevelRequest requestFor(const PlannedFile& file, const job::LevelSettings& settings) {
    job::LevelRequest request;
    request.input = file.input.string();
    request.output = file.output.string();
    request.measureOnly = file.output.empty();
    request.settings = settings;
    request.replaceOutput = true;
    return request;
}

FileResult fileResultOf(const job::LevelResult& levelled) {
    FileResult result;
    switch (levelled.status) {
    case job::LevelResult::Status::cancelled:
        result.status = FileStatus::cancelled; // interrupted: nothing of it is kept
        return result;
    case job::LevelResult::Status::failed:
        result.status = FileStatus::failed;
        result.message = levelled.failure;
        return result;
    case job::LevelResult::Status::skipped:
        result.status = FileStatus::skipped;
        result.message = levelled.failure;
        return result;
    case job::LevelResult::Status::levelled:
        break;
    }
    result.status = FileStatus::levelled;
    for (const std::string& note : levelled.notes) {
        result.note += (result.note.empty() ? "" : "\n") + note;
    }
    result.line = levelled.summary;
    FileFigures figures;
    figures.format = levelled.format;
    figures.frames = levelled.frames;
    figures.silentFrames = levelled.silentFrames;
    figures.engineCounted = levelled.engine.has_value();
    if (levelled.engine) {
        figures.multiplierChanges = levelled.engine->multiplierChanges;
        figures.clips = levelled.engine->clips;
    }
    figures.loudnessBefore = levelled.loudnessBefore;
    figures.loudnessAfter = levelled.loudnessAfter;
    result.figures = figures;
    return result;
}

} // namespace tarvoss::batch
