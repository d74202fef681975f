// The command groups of the qivunits tool. Each Add* function registers its subcommands on the
// application; when one of them runs it stores its exit code in `*result`.
#ifndef QIV_TOOLS_COMMANDS_H_
#define QIV_TOOLS_COMMANDS_H_

namespace CLI {
class App;
}

namespace qiv::tool {

void AddCatalogueCommands(CLI::App& app, int* result);   // classes, units, convert
void AddCoCommands(CLI::App& app, int* result);          // co show/check/get/set/convert
void AddConfigCommands(CLI::App& app, int* result);      // config
void AddPreferenceCommands(CLI::App& app, int* result);  // preferred, prefer

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_H_
