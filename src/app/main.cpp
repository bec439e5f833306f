/*
 * Entry point: passes the arguments to app::run and returns its exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) {
    return quillora::app::run(argc, argv);
}
