/* A plugin for qemu-user that counts the instructions the guest program
 * executes and writes "insns N" to standard error when it exits; bench.py
 * builds it and reads the count in its instructions mode:
 *
 *   cc -shared -fPIC -O2 -o qemu_count.so qemu_count.c
 *   qemu-x86_64 -cpu Nehalem -plugin ./qemu_count.so PROGRAM < INPUT
 *   qemu-aarch64 -L /usr/aarch64-linux-gnu -plugin ./qemu_count.so PROGRAM
 *
 * Each block of guest code adds its count of instructions to one counter as
 * it starts, which qemu does inline, without a call; a block left early by a
 * fault is counted whole. The programs have one thread, so one counter
 * serves. Counts repeat from run to run, as callgrind's do.
 *
 * Debian's qemu-user runs plugins but ships no header for them, so the few
 * functions of qemu's plugin interface (version 1, as in qemu 7.2) used
 * here are declared here. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

void qemu_plugin_register_vcpu_tb_trans_cb(
    qemu_plugin_id_t id,
    void (*cb)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb));
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb,
                                              enum qemu_plugin_op op,
                                              void *ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id,
                                    void (*cb)(qemu_plugin_id_t id,
                                               void *userdata),
                                    void *userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed;

static void on_block(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64,
                                           &executed,
                                           qemu_plugin_tb_n_insns(tb));
}

static void on_exit(qemu_plugin_id_t id, void *userdata) {
  (void)id;
  (void)userdata;
  fprintf(stderr, "insns %llu\n", (unsigned long long)executed);
}

__attribute__((visibility("default"))) int qemu_plugin_install(
    qemu_plugin_id_t id, const void *info, int argc, char **argv) {
  (void)info;
  (void)argc;
  (void)argv;
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_block);
  qemu_plugin_register_atexit_cb(id, on_exit, NULL);
  return 0;
}
