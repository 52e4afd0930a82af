// Running plug-in vector commands on the selection, their remembered values
// and how a command's result becomes one edit of the document.
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnCore/Vectors/VectorOptimizer.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

void Editing::setCommandSettings(std::optional<CommandSettingsRequest> request) {
    if (commandSettings_ == request) return;
    commandSettings_ = std::move(request);
    changes_.publish(ModelChanges::Topic::Sheets);
}

void Editing::run(const std::shared_ptr<VectorCommand>& command) {
    if (!command) return;
    if (command->parameters().empty()) {
        run(command, ParameterValues{});
        return;
    }
    setCommandSettings(CommandSettingsRequest{Uuid::random(), command, savedValues(*command)});
}

ParameterValues Editing::savedValues(const VectorCommand& command, const SettingsStore& settings) {
    const auto stored = settings.string(commandValuesKeyPrefix + command.id());
    if (!stored) return {};
    try {
        ParameterValues values = ParameterValues::fromJson(quarn::json::parse(*stored));
        values.sanitize(command.parameters());
        return values;
    } catch (const std::exception&) {
        // Left in place until the next run overwrites it.
        return {};
    }
}

void Editing::run(const std::shared_ptr<VectorCommand>& command, const ParameterValues& parameters) {
    if (!command) return;
    if (!command->parameters().empty()) {
        try {
            model_.settings().setValue(commandValuesKeyPrefix + command->id(), parameters.toJson().dump());
        } catch (const std::exception&) {
            // Values that cannot be written are simply not remembered.
        }
    }
    VectorCommandResult result;
    try {
        result = command->runWithParameters(selectedPaths(), model_.document().project(), parameters);
    } catch (const std::exception& e) {
        model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), command->title(), e.what(), std::nullopt});
        return;
    }
    {
        // A result that would reach past the reader's limit is refused whole,
        // its message and new selection too.
        Project trial = model_.document().project();
        applyCommandResult(trial, result);
        if (const auto past = pastCoordinateLimit(trial, &model_.document().project())) {
            const ReachRefusal refusal = reachRefusal(*past);
            model_.messages().setAlert(
                Messages::AlertMessage{Uuid::random(), refusal.title, refusal.message, std::nullopt});
            return;
        }
    }
    model_.document().mutate(command->title(), [&](Project& p) { applyCommandResult(p, result); });

    IDSet next;
    if (!result.added.empty()) {
        for (const VectorPath& path : result.added) next.insert(path.id);
    } else {
        next = selection_;
        for (const auto& [id, ignored] : result.replacements) next.erase(id);
    }
    setSelection(std::move(next));
    if (result.message)
        model_.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), command->title(), *result.message, std::nullopt});
}

void Editing::applyCommandResult(Project& project, const VectorCommandResult& result) {
    IDSet following;
    for (const auto& [id, ignored] : result.moved) following.insert(id);
    const IDSet inLine = project.importedMovesInLine(following);

    if (!result.pluginData.empty()) {
        Project::PluginData& data = project.pluginData.mutate();
        for (const auto& [key, value] : result.pluginData) {
            if (value) data[key] = Cow<Project::Bytes>(*value);
            else data.erase(key);
        }
    }

    if (!result.replacements.empty() || !result.added.empty()) {
        std::vector<VectorPath> paths = project.paths.vector();
        std::size_t at = paths.size();
        for (std::size_t k = 0; k < paths.size(); ++k)
            if (result.replacements.contains(paths[k].id)) {
                at = k;
                break;
            }
        std::erase_if(paths, [&](const VectorPath& p) { return result.replacements.contains(p.id); });
        at = std::min(at, paths.size());
        paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at), result.added.begin(), result.added.end());
        project.paths.assign(std::move(paths));
    }

    if (!result.replacements.empty()) {
        std::vector<ToolpathSpec> specs = *project.toolpaths;
        bool changed = false;
        for (ToolpathSpec& spec : specs) {
            std::vector<Uuid> ids = VectorOptimizer::remapped(spec.pathIDs, result.replacements);
            if (ids != spec.pathIDs) {
                spec.pathIDs = std::move(ids);
                changed = true;
            }
        }
        if (changed) project.toolpaths.set(std::move(specs));
    }

    // Paths moved by the same transform carry their imported moves together.
    std::vector<std::pair<Transform2D, IDSet>> groups;
    for (const auto& [id, transform] : result.moved) {
        const Transform2D& t = transform;
        auto hit = std::find_if(groups.begin(), groups.end(), [&t](const auto& g) { return g.first == t; });
        if (hit == groups.end()) groups.push_back({t, {id}});
        else hit->second.insert(id);
    }
    for (const auto& [t, ids] : groups) project.carryImportedMoves(ids, t, inLine);
}

} // namespace quarn
