// Streams one message from the fake server at argv[2] (its root) through the
// @anthropic-ai/sdk library and prints what it assembled: the text, the tool
// calls with their inputs, and the usage.
import Anthropic from '@anthropic-ai/sdk';

const client = new Anthropic({ apiKey: 'sk-ant-oracle', baseURL: process.argv[2], maxRetries: 0 });
const stream = client.messages.stream({
  model: 'claude-sonnet-5-5',
  max_tokens: 100,
  messages: [{ role: 'user', content: 'hi' }],
});
const message = await stream.finalMessage();
process.stdout.write(JSON.stringify({
  text: message.content.filter((b) => b.type === 'text').map((b) => b.text).join(''),
  toolCalls: message.content.filter((b) => b.type === 'tool_use').map((b) => ({
    id: b.id, name: b.name, arguments: b.input,
  })),
  usage: [message.usage.input_tokens, message.usage.output_tokens],
}) + '\n');
