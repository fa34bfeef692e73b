#!/usr/bin/env python3
"""Writes the benchmark corpus, the same bytes for the same seed on every machine.

  big/backup.bak  one file shaped like a database backup: runs of record-like text
                  with incompressible blocks and empty pages between them, about
                  3:1 at deflate level 6 (1 GiB by default)
  small/          2,000 files of 1 to 64 KiB of mixed text (prose, CSV, logs,
                  settings, XML)

A corpus already in place with the same settings is left as it is.
"""

import argparse
import json
import os
import random
import sys

FIRST = ("Ana Maria João José Pedro Rui Carla Sofia Miguel Tiago Inês Rita Paulo Luís "
         "Helena Marta Nuno Bruno Filipa Joana Ricardo Diogo Teresa Vasco Beatriz").split()
LAST = ("Silva Santos Ferreira Pereira Oliveira Costa Rodrigues Martins Jesus Sousa "
        "Fernandes Gonçalves Gomes Lopes Marques Alves Almeida Ribeiro Pinto Carvalho "
        "Teixeira Moreira Correia Mendes Nunes Soares Vieira Monteiro Cardoso Rocha").split()
STREETS = ("Rua das Flores", "Avenida da Liberdade", "Rua Direita", "Largo do Carmo",
           "Travessa do Forno", "Rua de Santa Catarina", "Avenida Central", "Rua Nova",
           "Praça da República", "Rua do Comércio", "Estrada Nacional 10", "Rua da Igreja")
CITIES = ("Lisboa", "Porto", "Braga", "Coimbra", "Faro", "Aveiro", "Setúbal", "Évora",
          "Viseu", "Leiria", "Funchal", "Ponta Delgada", "Guimarães", "Almada")
PRODUCTS = [f"{kind} {size}" for kind in ("Parafuso", "Porca", "Anilha", "Cabo", "Tubo",
                                          "Válvula", "Junta", "Filtro", "Correia", "Rolamento")
            for size in ("M4", "M6", "M8", "M10", "M12", "3/4", "1/2", "20mm", "32mm", "50mm")]
STATES = ("PAGO", "PENDENTE", "ANULADO", "ENVIADO", "FATURADO")
WORDS = ("de a o que e do da em um para com não uma os no se na por mais as dos como mas "
         "foi ao ele das tem à seu sua ou ser quando muito nos já está eu também só pelo "
         "pela até isso ela entre era depois sem mesmo aos ter seus quem nas me esse eles "
         "estão você tinha foram essa num nem suas meu às minha têm numa pelos elas havia "
         "seja qual será nós tenho lhe deles essas esses pelas este fosse dele cliente "
         "encomenda fatura armazém entrega pagamento relatório sistema cópia segurança "
         "servidor base dados ficheiro pasta utilizador registo data valor total").split()

BIG_NAME = "backup.bak"
SETTINGS_NAME = "corpus.json"


def record_run(rng, size, counter):
    """Lines like a table export, `size` bytes or a little more."""
    lines = []
    total = 0
    choice, randrange = rng.choice, rng.randrange
    while total < size:
        counter[0] += 1
        line = (f"{counter[0]:09d};20{randrange(10, 25)}-{randrange(1, 13):02d}-"
                f"{randrange(1, 29):02d};{choice(FIRST)} {choice(LAST)} {choice(LAST)};"
                f"{choice(STREETS)} {randrange(1, 400)};{randrange(1000, 9999)}-"
                f"{randrange(100, 999)} {choice(CITIES)};{choice(PRODUCTS)};"
                f"{randrange(1, 500)};{randrange(1, 100000) / 100:.2f};{choice(STATES)}\r\n")
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("utf-8")


def empty_pages(rng, size):
    """Database pages with a small header and nothing else."""
    page = 8192
    out = bytearray()
    while len(out) < size:
        header = rng.randbytes(96)
        out += header + bytes(page - len(header))
    return bytes(out)


def write_big(path, size, seed):
    rng = random.Random(seed)
    counter = [0]
    written = 0
    with open(path, "wb") as out:
        while written < size:
            kind = rng.random()
            if kind < 0.70:
                chunk = record_run(rng, rng.randrange(64 * 1024, 512 * 1024), counter)
            elif kind < 0.92:
                # Already packed data: pictures, packed columns, encrypted pages.
                chunk = rng.randbytes(rng.randrange(16 * 1024, 96 * 1024))
            else:
                chunk = empty_pages(rng, rng.randrange(16 * 1024, 256 * 1024))
            chunk = chunk[: size - written]
            out.write(chunk)
            written += len(chunk)


def prose(rng, size):
    out = []
    total = 0
    while total < size:
        sentence = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(6, 18)))
        sentence = sentence[0].upper() + sentence[1:] + ". "
        if rng.random() < 0.15:
            sentence += "\n\n"
        out.append(sentence)
        total += len(sentence.encode("utf-8"))
    return "".join(out).encode("utf-8")


def log_lines(rng, size):
    out = []
    total = 0
    levels = ("INFO", "INFO", "INFO", "AVISO", "ERRO", "DEBUG")
    while total < size:
        line = (f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d} "
                f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}."
                f"{rng.randrange(1000):03d} [{rng.choice(levels)}] "
                f"{' '.join(rng.choice(WORDS) for _ in range(rng.randrange(3, 10)))} "
                f"id={rng.getrandbits(32):08x}\n")
        out.append(line)
        total += len(line)
    return "".join(out).encode("utf-8")


def settings(rng, size):
    out = []
    total = 0
    while total < size:
        section = f"[{rng.choice(WORDS).capitalize()}{rng.randrange(100)}]\r\n"
        out.append(section)
        total += len(section)
        for _ in range(rng.randrange(3, 12)):
            line = f"{rng.choice(WORDS)}_{rng.choice(WORDS)}={rng.randrange(100000)}\r\n"
            out.append(line)
            total += len(line)
    return "".join(out).encode("utf-8")


def xml(rng, size):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<registos>\n']
    total = len(out[0])
    while total < size:
        item = (f'  <registo id="{rng.getrandbits(24)}" data="2024-{rng.randrange(1, 13):02d}-'
                f'{rng.randrange(1, 29):02d}">\n    <nome>{rng.choice(FIRST)} {rng.choice(LAST)}'
                f'</nome>\n    <cidade>{rng.choice(CITIES)}</cidade>\n    <valor>'
                f'{rng.randrange(1, 100000) / 100:.2f}</valor>\n  </registo>\n')
        out.append(item)
        total += len(item.encode("utf-8"))
    return "".join(out).encode("utf-8")


def write_small(folder, count, seed):
    rng = random.Random(seed)
    kinds = ((".txt", prose), (".csv", None), (".log", log_lines), (".ini", settings),
             (".xml", xml))
    counter = [0]
    for i in range(count):
        extension, make = rng.choice(kinds)
        size = rng.randrange(1024, 64 * 1024 + 1)
        data = record_run(rng, size, counter) if make is None else make(rng, size)
        with open(os.path.join(folder, f"doc{i:04d}{extension}"), "wb") as out:
            out.write(data[:size])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", help="where the corpus goes")
    parser.add_argument("--seed", type=int, default=2008)
    parser.add_argument("--big-mib", type=int, default=1024, help="size of the big file")
    parser.add_argument("--small-count", type=int, default=2000, help="number of small files")
    args = parser.parse_args()

    wanted = {"seed": args.seed, "big_mib": args.big_mib, "small_count": args.small_count,
              "version": 1}
    settings_path = os.path.join(args.folder, SETTINGS_NAME)
    try:
        with open(settings_path) as f:
            if json.load(f) == wanted:
                print(f"corpus in {args.folder} is ready")
                return 0
    except (OSError, ValueError):
        pass

    big = os.path.join(args.folder, "big")
    small = os.path.join(args.folder, "small")
    for folder in (big, small):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
    if os.path.exists(settings_path):
        os.remove(settings_path)

    print(f"writing {args.big_mib} MiB to {big}/{BIG_NAME} ...", flush=True)
    write_big(os.path.join(big, BIG_NAME), args.big_mib * 1024 * 1024, args.seed)
    print(f"writing {args.small_count} small files to {small} ...", flush=True)
    write_small(small, args.small_count, args.seed + 1)
    with open(settings_path, "w") as f:
        json.dump(wanted, f)
    print("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
